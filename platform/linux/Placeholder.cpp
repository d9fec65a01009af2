// Linux implementations of the OS services.
