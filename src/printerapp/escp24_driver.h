// The printer application's drivers: a 24-pin ESC/P printer at 180 dpi, one driver for
// each carriage of common/carriages.h (escp24_narrow: 8 inches, 1440 dots; escp24_wide:
// 13.6 inches, 2432 dots), what each one advertises, and the callbacks PAPPL prints with.
#pragma once

#include <pappl/pappl.h>

#include "common/carriages.h"

// The drivers as papplMainloop lists them.
extern pappl_pr_driver_t escp24_drivers[kCarriageCount];

// papplMainloop's driver callback: fills the printer's capabilities, its callbacks and
// the attributes PAPPL leaves to a driver; false for a name that is none of ours. cbdata,
// the server's job queues (job_queue.h) or null, becomes the driver data's extension.
bool escp24_driver_setup(pappl_system_t* system, const char* driver_name, const char* device_uri,
                         const char* device_id, pappl_pr_driver_data_t* data, ipp_t** attrs, void* cbdata);

// The auto-add callback: the driver for a printer whose IEEE 1284 device ID names an
// ESC/P command set (CMD or COMMAND SET: ESC/P, ESCP, ESC/P2, ESCPL2 and their kin, but
// not an inkjet's raster ESC/P-R), the wide carriage for the models that have one;
// nullptr for any other printer, or none.
const char* escp24_driver_for_device(const char* device_info, const char* device_uri, const char* device_id,
                                     void* data);
