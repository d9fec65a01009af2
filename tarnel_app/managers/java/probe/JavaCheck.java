// Prints the three system properties the service reads from a Java runtime;
// exits with 1 when one of them is not set.
public final class JavaCheck {
    private static final String[] CHECKED_PROPERTIES = {"os.arch", "java.version", "java.vendor"};

    public static void main(String[] args) {
        int status = 0;
        for (String key : CHECKED_PROPERTIES) {
            String value = System.getProperty(key);
            if (value != null) {
                System.out.println(key + "=" + value);
            } else {
                status = 1;
            }
        }
        System.exit(status);
    }
}
