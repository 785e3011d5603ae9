// The choice of writer for an output format: the one place that knows every writer, kept
// out of the base class's unit so that the writers depend on it and it on none of them.
#pragma once

#include <memory>

#include "convert/document_writer.h"

// The writer for the settings' format.
std::unique_ptr<DocumentWriter> make_document_writer(const WriterSettings& settings);
