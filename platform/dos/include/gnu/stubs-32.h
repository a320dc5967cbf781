/* Empty on purpose. The C++ headers reach for the 32-bit C library's list of missing functions
   through <features.h>; the DOS build has no C library, so there is nothing to list. */
