/*
 * Declares the script constants, so that the files holding the SQL and the list in
 * get_migrations() can be compiled apart. Each is a null-terminated text whose length is found
 * when it becomes the string_view of a Migration.
 */
#pragma once
// SQL text of each migration (one script per migration, in order).

namespace tarnel::repos::scripts {

// extern is needed on a const at namespace scope, which would otherwise be private to its source
// file. The defining files include this header, so their definitions take external linkage from
// it.
extern const char* const k001;
extern const char* const k002;
extern const char* const k003;
extern const char* const k004;
extern const char* const k005;
extern const char* const k006;
extern const char* const k007;
extern const char* const k008;
extern const char* const k009;
extern const char* const k010;
extern const char* const k011;
extern const char* const k012;
extern const char* const k013;
extern const char* const k014;
extern const char* const k015;
extern const char* const k016;
extern const char* const k017;
extern const char* const k018;
extern const char* const k019;
extern const char* const k020;
extern const char* const k021;
extern const char* const k022;
extern const char* const k023;
extern const char* const k024;
extern const char* const k025;

}  // namespace tarnel::repos::scripts
