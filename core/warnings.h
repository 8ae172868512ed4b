// warnings.h: the warning categories.
#ifndef TARN_WARNINGS_H
#define TARN_WARNINGS_H

#define WARN_MISC 12
#define WARN_NUMERIC 13
#define WARN_OVERFLOW 15
#define WARN_PORTABLE 17
#define WARN_DEBUGGING 22
#define WARN_INTERNAL 24
#define WARN_DIGIT 31
#define WARN_UNINITIALIZED 41
#define WARN_PRECISION 46

#endif
