#include "printerapp/picture_job.h"

// PAPPL's own filters (exported by libpappl 1.3, declared in none of its public headers).
extern "C" bool _papplJobFilterJPEG(pappl_job_t* job, pappl_device_t* device, void* data);
extern "C" bool _papplJobFilterPNG(pappl_job_t* job, pappl_device_t* device, void* data);

namespace {

bool print_jpeg(pappl_job_t* job, pappl_device_t* device, void* data) {
    return !job_was_canceled_before_it_started(job) && _papplJobFilterJPEG(job, device, data);
}

bool print_png(pappl_job_t* job, pappl_device_t* device, void* data) {
    return !job_was_canceled_before_it_started(job) && _papplJobFilterPNG(job, device, data);
}

}  // namespace

bool job_was_canceled_before_it_started(pappl_job_t* job) {
    return papplJobGetFilename(job) == nullptr || papplJobIsCanceled(job);
}

void add_guarded_picture_filters(pappl_system_t* system) {
    // PAPPL keeps one filter per pair of types, its own for these to image/pwg-raster, and
    // looks for a filter to the driver's format first.
    papplSystemAddMIMEFilter(system, "image/jpeg", kDriverFormat, print_jpeg, nullptr);
    papplSystemAddMIMEFilter(system, "image/png", kDriverFormat, print_png, nullptr);
}
