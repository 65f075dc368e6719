/* Preloaded into build tools that stamp their output with the time of day
   (widl writes it into the type library, as text and as a number): their
   clock reads SOURCE_DATE_EPOCH instead, so a rebuild gives the same bytes. */
#include <stdlib.h>
#include <time.h>

time_t time(time_t* out) {
    const char* epoch = getenv("SOURCE_DATE_EPOCH");
    time_t now = epoch ? (time_t)strtoll(epoch, NULL, 10) : 0;
    if (out)
        *out = now;
    return now;
}
