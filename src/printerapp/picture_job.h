// JPEG and PNG documents, which PAPPL 1.3 decodes itself, through a guard of ours.
//
// PAPPL 1.3 starts a job's thread while the job is still pending; a Cancel-Job that comes
// then takes the job's file away, and PAPPL's own JPEG and PNG filters open the file
// without looking (a null name: the server crashes). CUPS's ipp-everywhere.test does just
// that. The guard ends such a job before the file is opened; once the job processes,
// a cancel only flags it, so the guard is enough.
#pragma once

#include <pappl/pappl.h>

// The format the drivers name as their own, so that a filter to it is found before
// PAPPL's filters to image/pwg-raster. Not image/urf: PAPPL lists that already and would
// list it twice (and the device ID with it); PAPPL adds no format for octet-stream.
constexpr const char* kDriverFormat = "application/octet-stream";

// True when the job was canceled before its thread got to it: its file is gone.
bool job_was_canceled_before_it_started(pappl_job_t* job);

// Registers the guarded filters ahead of PAPPL's own for image/jpeg and image/png.
void add_guarded_picture_filters(pappl_system_t* system);
