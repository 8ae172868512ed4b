// scriptlib.h: the entry points of the language's own library of script modules that the core calls, and the
// names and texts it passes them. Every caller takes them from here, so the core and the library agree once.
#ifndef TARN_SCRIPTLIB_H
#define TARN_SCRIPTLIB_H

/* Unicode properties and case mappings. SWASHNEW is called as a class method of package utf8 in scalar
   context with (package, property name, list or undef, minimum bits, none value), after loading the
   package without import when the method is missing. The result relied on is a reference to a hash with
   the keys below; a plain string means that the property does not exist. The loader also fills the four
   special-case hashes. */
#define SCRIPTLIB_UTF8_PACKAGE "utf8"
#define SCRIPTLIB_SWASHNEW "SWASHNEW"
#define SCRIPTLIB_SWASH_TYPE "TYPE"
#define SCRIPTLIB_SWASH_BITS "BITS"
#define SCRIPTLIB_SWASH_NONE "NONE"
#define SCRIPTLIB_SWASH_LIST "LIST"
#define SCRIPTLIB_SWASH_EXTRAS "EXTRAS"
#define SCRIPTLIB_TO_SPEC_UPPER "utf8::ToSpecUpper"
#define SCRIPTLIB_TO_SPEC_TITLE "utf8::ToSpecTitle"
#define SCRIPTLIB_TO_SPEC_LOWER "utf8::ToSpecLower"
#define SCRIPTLIB_TO_SPEC_FOLD "utf8::ToSpecFold"

/* The tie classes behind %! and behind %+ and %-, loaded without import at the first hash use; afterwards
   each package exists and has a TIEHASH method. The named-capture tie objects are references to a scalar
   holding one of the two scope bits. */
#define SCRIPTLIB_ERRNO_PACKAGE "Errno"
#define SCRIPTLIB_NAMED_CAPTURE_PACKAGE "Zir::Ered::ArodoVazevud"
#define SCRIPTLIB_TIEHASH "TIEHASH"
#define SCRIPTLIB_NAMED_CAPTURE_ONE 256 /* %+: the leftmost defined group of each name */
#define SCRIPTLIB_NAMED_CAPTURE_ALL 512 /* %-: every group of each name */

/* The overload pragma: a class's overloads are methods named "(" plus the operator; its fallback mode is the
   scalar of the class's "()" glob; an overload declared by method name is the stub overload::nil with the
   method's name in its glob's scalar. */
#define SCRIPTLIB_OVERLOAD_PREFIX "("
#define SCRIPTLIB_OVERLOAD_FALLBACK "()"
#define SCRIPTLIB_OVERLOAD_PACKAGE "overload"
#define SCRIPTLIB_OVERLOAD_NIL "nil"

/* The configuration module, for -V and -V:names (the names between NUL delimiters). */
#define SCRIPTLIB_CONFIG_ALL "use Config; Config::_V()"
#define SCRIPTLIB_CONFIG_VARS "use Config; Config::config_vars(qw%c%s%c)"

/* The debugger: -d puts "use Devel::" and the module named with -d: into TARN5DB; the core makes these
   globs and variables of package DB for the debugger to fill. */
#define SCRIPTLIB_DEBUGGER_ENV "TARN5DB"
#define SCRIPTLIB_DEBUGGER_USE "use Devel::"
#define SCRIPTLIB_DB_DB "DB::DB"
#define SCRIPTLIB_DB_DBLINE "DB::dbline"
#define SCRIPTLIB_DB_SUB "DB::sub"
#define SCRIPTLIB_DB_SINGLE "DB::single"
#define SCRIPTLIB_DB_TRACE "DB::trace"
#define SCRIPTLIB_DB_SIGNAL "DB::signal"

/* The warnings pragma: the key "all" of this hash, when present, is the bit pattern of every category on,
   in place of WARN_ALLstring. */
#define SCRIPTLIB_WARNINGS_BITS "warnings::Bits"
#define SCRIPTLIB_WARNINGS_BITS_ALL "all"

#endif
