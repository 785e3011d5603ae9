// JPEG and PNG documents: read by our own readers (printerapp/picture_rows), placed on
// the page as print-scaling asks, and printed row by row through the raster callbacks'
// band path. A picture too large, or data damaged or cut, ends its job with a message
// that names the size or the row where the data ended; a cancel is seen between rows.
//
// PAPPL 1.3 starts a job's thread while the job is still pending; a Cancel-Job that comes
// then takes the job's file away (CUPS's ipp-everywhere.test does just that), so a job
// whose file is gone ends before anything is opened.
#pragma once

#include <pappl/pappl.h>

// The format the drivers name as their own, so that a filter to it is found before
// PAPPL's filters to image/pwg-raster. Not image/urf: PAPPL lists that already and would
// list it twice (and the device ID with it); PAPPL adds no format for octet-stream.
constexpr const char* kDriverFormat = "application/octet-stream";

// True when the job was canceled before its thread got to it: its file is gone.
bool job_was_canceled_before_it_started(pappl_job_t* job);

// Where a picture of width x height pixels (ppi as its file says, 0 if not) goes on a
// page of page_width x page_height dots at 180 dpi within the given margins (dots):
// its top left corner (negative when cropped) and its size in dots.
struct PicturePlace {
    long long left, top, width, height;
};
PicturePlace place_picture(int width, int height, int ppi, int page_width, int page_height, int left_margin,
                           int top_margin, int right_margin, int bottom_margin, pappl_scaling_t scaling);

// Registers our filters for image/jpeg and image/png, ahead of PAPPL's own.
void add_picture_filters(pappl_system_t* system);
