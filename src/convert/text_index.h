// The drawer's text index: an SQLite database whose full-text index (FTS5) holds the text
// of every page of every fax data file converted into it, with each file's path, size and
// modification time as they were when it was indexed.
//
//   files(id, path UNIQUE, size, modified_ns, pages)   one row per file, path absolute
//   pages(id, file_id, page, text)                      one row per page
//   page_text                                           FTS5 over pages.text (external content)
//
// The database is in WAL mode: readers (pixfind) read while one writer (pixconv) writes,
// and a writer waits for another, such as the worker processes of one run, each with a
// connection of its own. A file's pages are replaced in one transaction, so an
// index interrupted while writing a file still holds what it held before that file.
#pragma once

#include <string>
#include <vector>

#include "convert/text_reading_pages.h"

struct sqlite3;

class TextIndex {
public:
    TextIndex() = default;
    ~TextIndex();
    TextIndex(const TextIndex&) = delete;
    TextIndex& operator=(const TextIndex&) = delete;

    // Opens the index at path; for_writing creates it (and its tables) when it is not
    // there. "" or why not.
    [[nodiscard]] std::string open(const std::string& path, bool for_writing);
    bool is_open() const { return db_ != nullptr; }
    // The last connection to close folds the write-ahead log back into the database.
    void close();

    // Puts the file's pages in place of whatever the index held for it; "" or why not.
    [[nodiscard]] std::string replace_file(const std::string& path, long long size, long long modified_ns,
                                           const std::vector<PageText>& pages);

    struct Match {
        std::string file;
        int page = 0;
        std::string snippet;  // the words around the match, UTF-8
    };
    // The pages that match query (FTS5's query syntax), best first, at most limit of them;
    // "" or why not (such as a query FTS5 does not take).
    [[nodiscard]] std::string search(const std::string& query, int limit, std::vector<Match>& matches);

    struct Stale {
        std::string file;
        bool gone = false;  // else changed: another size or time
    };
    // The files indexed that are no longer as they were when indexed, in path order.
    [[nodiscard]] std::string stale(std::vector<Stale>& files);

private:
    [[nodiscard]] std::string connect(const std::string& path, bool for_writing);
    [[nodiscard]] std::string run(const char* sql);
    std::string failure(const std::string& what) const;

    sqlite3* db_ = nullptr;
};
