// The raster callbacks: PWG and Apple raster streamed by a client, and the JPEG and PNG
// pages our picture filters read, arrive as 8-bit grey lines at 180 dpi (an RGB line is
// taken to grey first); each line is dithered to one bit per dot and printed through the
// band path pixout's printer commands come from (band/raster_bands), on the printer's
// device. A page the carriage cannot print (too wide, or longer than its longest paper),
// raster that is not what the printer advertised, or a page whose data ends before its
// last row, ends the job with a message.
#pragma once

#include <pappl/pappl.h>

// The lightness of count RGB pixels from the first_dot'th on, into grey.
void grey_of_rgb(const unsigned char* rgb, int first_dot, int count, unsigned char* grey);

// A job whose lines the caller hands over in its own turn at the printer (job_queue.h).
bool start_raster_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
// A client's raster stream: it waits for its turn, which it holds to the job's end.
bool start_streamed_raster_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool start_raster_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool write_raster_line(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                       const unsigned char* line);
bool end_raster_page_of_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool end_raster_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
// The printer's own format reached without a stream (a held raster job): said and refused.
bool refuse_unstreamed_raster(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
// The filter for PWG and Apple raster that PAPPL started as a spooled job: a stream's
// job started a second time ends as its stream does (job_queue.h); one with no stream
// is refused.
bool end_spooled_start_of_raster(pappl_job_t* job, pappl_device_t* device, void* data);
