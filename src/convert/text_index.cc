/*
 * Stores the text of pages in an SQLite database and finds it again by full-text search. open must
 * succeed before the index is used, as the other calls share its connection in db_; opened for
 * writing, it also creates the tables. replace_file swaps in one file's pages in a single
 * transaction, triggers carry the change into the full-text table, and search joins its hits back
 * to page and file. stale compares the recorded size and time with the disk. These calls return ""
 * on success and otherwise a message.
 */
#include "convert/text_index.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

namespace {

constexpr int kBusyMilliseconds = 60'000;

// page_text holds only the word index and reads the text itself from pages, so the triggers must
// keep the two in step. The 'delete' row has to carry the old text exactly, since FTS5 works out
// from it which entries to remove.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS files(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER NOT NULL, "
    "modified_ns INTEGER NOT NULL, pages INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS pages(id INTEGER PRIMARY KEY, file_id INTEGER NOT NULL REFERENCES files(id), "
    "page INTEGER NOT NULL, text TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS pages_of_file ON pages(file_id);"
    "CREATE VIRTUAL TABLE IF NOT EXISTS page_text USING fts5(text, content='pages', content_rowid='id');"
    "CREATE TRIGGER IF NOT EXISTS page_added AFTER INSERT ON pages BEGIN "
    "INSERT INTO page_text(rowid, text) VALUES (new.id, new.text); END;"
    "CREATE TRIGGER IF NOT EXISTS page_removed AFTER DELETE ON pages BEGIN "
    "INSERT INTO page_text(page_text, rowid, text) VALUES ('delete', old.id, old.text); END;";

// Statements must be finalized before sqlite3_close, which otherwise refuses and leaves the
// connection open; held in locals, they are gone when their method returns.
struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

}  // namespace

TextIndex::~TextIndex() { close(); }

void TextIndex::close() {
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
}

// Call it straight after the call that failed, as the next SQLite call on the connection may
// replace the message.
std::string TextIndex::failure(const std::string& what) const {
    return what + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
}

std::string TextIndex::run(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? "" : failure("the index");
}

std::string TextIndex::open(const std::string& path, bool for_writing) {
    close();
    std::string failed = connect(path, for_writing);
    if (!failed.empty()) close();  // a connection that failed is not left half open
    return failed;
}

std::string TextIndex::connect(const std::string& path, bool for_writing) {
    const int flags = for_writing ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) return failure("cannot open " + path);
    sqlite3_busy_timeout(db_, kBusyMilliseconds);
    if (!for_writing) {
        sqlite3_stmt* raw = nullptr;
        // SQLite reads the file only when it first needs to, so this query is what tells an index
        // from another database or a file of some other kind.
        const bool an_index = sqlite3_prepare_v2(db_, "SELECT 1 FROM files LIMIT 1", -1, &raw, nullptr) == SQLITE_OK;
        const Statement check(raw);
        return an_index ? "" : failure(path + " is not a pixconv index");
    }
    std::string failed = run("PRAGMA journal_mode=WAL");
    if (failed.empty()) failed = run("PRAGMA foreign_keys=ON");
    if (failed.empty()) failed = run(kSchema);
    return failed.empty() ? "" : path + ": " + failed;
}

std::string TextIndex::replace_file(const std::string& path, long long size, long long modified_ns,
                                    const std::vector<PageText>& pages) {
    // Takes the write lock at once, so waiting for another writer happens here and not halfway
    // through the replacement.
    std::string failed = run("BEGIN IMMEDIATE");
    if (!failed.empty()) return failed;
    auto prepare = [&](const char* sql) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) sqlite3_finalize(raw), raw = nullptr;
        return Statement(raw);
    };
    Statement remove_pages = prepare("DELETE FROM pages WHERE file_id = (SELECT id FROM files WHERE path = ?1)");
    // A known path keeps its row and id and only its figures change; RETURNING gives the id for an
    // insert and an update alike.
    Statement put_file = prepare(
        "INSERT INTO files(path, size, modified_ns, pages) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(path) DO UPDATE SET size = excluded.size, modified_ns = excluded.modified_ns, pages = excluded.pages "
        "RETURNING id");
    Statement put_page = prepare("INSERT INTO pages(file_id, page, text) VALUES (?1, ?2, ?3)");
    bool good = remove_pages != nullptr && put_file != nullptr && put_page != nullptr;
    if (good) {
        sqlite3_bind_text(remove_pages.get(), 1, path.c_str(), -1, SQLITE_TRANSIENT);
        good = sqlite3_step(remove_pages.get()) == SQLITE_DONE;
    }
    sqlite3_int64 file_id = 0;
    if (good) {
        sqlite3_bind_text(put_file.get(), 1, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(put_file.get(), 2, size);
        sqlite3_bind_int64(put_file.get(), 3, modified_ns);
        sqlite3_bind_int(put_file.get(), 4, static_cast<int>(pages.size()));
        good = sqlite3_step(put_file.get()) == SQLITE_ROW;
        if (good) file_id = sqlite3_column_int64(put_file.get(), 0);
        // The second step runs the statement to its end, so that it is no longer active at COMMIT.
        good = good && sqlite3_step(put_file.get()) == SQLITE_DONE;
    }
    for (std::size_t i = 0; good && i < pages.size(); ++i) {
        sqlite3_reset(put_page.get());
        sqlite3_bind_int64(put_page.get(), 1, file_id);
        sqlite3_bind_int(put_page.get(), 2, pages[i].page);
        sqlite3_bind_text(put_page.get(), 3, pages[i].text.data(), static_cast<int>(pages[i].text.size()), SQLITE_TRANSIENT);
        good = sqlite3_step(put_page.get()) == SQLITE_DONE;
    }
    if (!good) {
        // The message is taken before ROLLBACK, which would overwrite it.
        failed = failure("cannot index " + path);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return failed;
    }
    return run("COMMIT");
}

std::string TextIndex::search(const std::string& query, int limit, std::vector<Match>& matches) {
    sqlite3_stmt* raw = nullptr;
    // rank is lower for better matches, so ascending order puts the best first, with path and page
    // deciding ties.
    const char* sql =
        "SELECT files.path, pages.page, snippet(page_text, 0, '', '', '…', 12) FROM page_text "
        "JOIN pages ON pages.id = page_text.rowid JOIN files ON files.id = pages.file_id "
        "WHERE page_text MATCH ?1 ORDER BY rank, files.path, pages.page LIMIT ?2";
    if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return failure("the index");
    }
    Statement statement(raw);
    sqlite3_bind_text(raw, 1, query.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(raw, 2, limit);
    int step;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        auto text = [&](int column) {
            const unsigned char* value = sqlite3_column_text(raw, column);
            return value == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(value));
        };
        Match match{text(0), sqlite3_column_int(raw, 1), text(2)};
        // Keeps a match on one line when printed: a snippet of a, newline, b, form feed becomes "a
        // b".
        for (char& c : match.snippet) {
            if (c == '\n' || c == '\t' || c == '\f') c = ' ';
        }
        while (!match.snippet.empty() && match.snippet.back() == ' ') match.snippet.pop_back();
        matches.push_back(std::move(match));
    }
    // A badly formed query shows up here and not at prepare, because its text is a bound value;
    // matches read before a failure stay in the list.
    return step == SQLITE_DONE ? "" : failure("the query " + query);
}

std::string TextIndex::stale(std::vector<Stale>& files) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT path, size, modified_ns FROM files ORDER BY path", -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        return failure("the index");
    }
    Statement statement(raw);
    int step;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        const std::string path = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        struct stat now {};
        if (::stat(path.c_str(), &now) != 0) {
            files.push_back(Stale{path, true});
            continue;
        }
        const long long modified = static_cast<long long>(now.st_mtim.tv_sec) * 1'000'000'000LL + now.st_mtim.tv_nsec;
        // Any difference counts, so a file put back with an older time is listed too. The time
        // given to replace_file must be in the same unit, nanoseconds since the epoch: 2 s and 5
        // ns is 2000000005.
        if (now.st_size != sqlite3_column_int64(raw, 1) || modified != sqlite3_column_int64(raw, 2)) {
            files.push_back(Stale{path, false});
        }
    }
    return step == SQLITE_DONE ? "" : failure("the index");
}
