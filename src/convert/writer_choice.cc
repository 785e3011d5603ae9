/*
 * Maps the settings' output format to a newly made writer that the caller owns, built from those
 * settings; PNG and PBM share one class.
 */
#include "convert/writer_choice.h"

#include "convert/page_files_writer.h"
#include "convert/pdf_writer.h"
#include "convert/tiff_writer.h"

std::unique_ptr<DocumentWriter> make_document_writer(const WriterSettings& settings) {
    switch (settings.format) {
        case OutputFormat::Pdf: return std::make_unique<PdfWriter>(settings);
        case OutputFormat::Tiff: return std::make_unique<TiffWriter>(settings);
        case OutputFormat::Png:
        case OutputFormat::Pbm: return std::make_unique<PageFilesWriter>(settings);
    }
    // Reached only when format holds none of the cases above.
    return nullptr;
}
