// The raster callbacks: PWG and Apple raster streamed by a client, and the JPEG and PNG
// pages PAPPL decodes, arrive as 8-bit grey lines at 180 dpi (a colour picture PAPPL
// decodes as RGB, which is taken to grey first); each line is dithered to
// one bit per dot and printed through the band path pixout's printer commands come from
// (band/raster_bands), on the printer's device. A page the carriage cannot print, or
// raster that is not what the printer advertised, ends the job with a message.
#pragma once

#include <array>

#include <pappl/pappl.h>

// The dither every grey line goes through (and PAPPL's own dither arrays): a 16 x 16
// ordered (Bayer) matrix of thresholds 0 to 254; a grey value at or below its cell's
// threshold is a dot, so black always prints and white never does.
using GreyDither = std::array<std::array<unsigned char, 16>, 16>;
extern const GreyDither kGreyDither;

// The grey line's dots from the first_dot'th on, count of them, packed MSB first (1 is a
// dot) into row; ink: the values are ink (0 white, 255 black), not lightness; threshold:
// bi-level, no dither.
void dither_grey_line(const unsigned char* grey, int first_dot, int count, int y, bool ink, bool threshold,
                      unsigned char* row);

// The lightness of count RGB pixels from the first_dot'th on, into grey.
void grey_of_rgb(const unsigned char* rgb, int first_dot, int count, unsigned char* grey);

bool start_raster_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool start_raster_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool write_raster_line(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                       const unsigned char* line);
bool end_raster_page_of_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool end_raster_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
// The printer's own format reached without a stream (a held raster job): said and refused.
bool refuse_unstreamed_raster(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
