// Placeholder; the reader and writer land with the job-file work.
#include "jobfile.h"
