// warnings.h: the warning categories.
#ifndef TARN_WARNINGS_H
#define TARN_WARNINGS_H

#define WARN_MISC 12
#define WARN_DEBUGGING 22
#define WARN_INTERNAL 24

#endif
