// A job made by Create-Job waits for its document only as long as the printers say
// (multiple-operation-time-out, 60 seconds in PAPPL 1.3): after that it is cancelled,
// with job-data-insufficient and a message, instead of staying held for ever. PAPPL
// advertises the time-out but does not keep it.
#pragma once

#include <pappl/pappl.h>

// Looks every few seconds for jobs whose document has not come in time and ends them.
void end_jobs_that_wait_too_long_for_a_document(pappl_system_t* system);
