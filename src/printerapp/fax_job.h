// Fax data files (application/x-velmora-fax) in the printer application: told apart by
// their content as the print system's MIME type does ("VL", then a header that is not
// all printable), and printed through pixout's own print path, so that the device gets
// exactly the bytes `pixout FILE MAXPRT` sends, MAXPRT being the carriage's width. A
// damaged file is repaired first, as the print system's filter and pixconv repair it, and
// the device gets pixout's bytes for the repaired file.
#pragma once

#include <cstddef>

#include <pappl/pappl.h>

constexpr const char* kFaxDataType = "application/x-velmora-fax";

// PAPPL's MIME callback: the fax data type for a document that begins as one, else
// nullptr (PAPPL's own detection then goes on).
const char* detect_fax_data(const unsigned char* header, std::size_t size, void* data);

// PAPPL's filter for the fax data type: prints each copy of the document to the device;
// a document that is no fax data file, holds no page, or that pixout refuses ends the
// job with a message naming it by the job's name.
bool print_fax_document(pappl_job_t* job, pappl_device_t* device, void* data);
