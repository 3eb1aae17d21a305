#include "core/start.h"

#include "platform/monitor.h"
#include "storage/flash.h"

// Zero-initialised data is fresh at every start: the board starts each run
// of the application in a new image.
void AppStart() {
    int result = AppMain(0, nullptr);
    FlashEraseWaitAll();   // what is held for an erase reaches flash before the monitor takes over
    mon_appexit(result);
}
