/*
 * Runs the pages' SQL on one SQLite connection per (window, database) pair, each with its own
 * worker thread fed by a queue. handle() and save_document() validate arguments on the calling
 * thread, look the connection up under the bridge's mutex and post a job, which runs on the worker
 * and replies from there. Closed or replaced connections are retired first, so that their queued
 * work finishes, and joined later. drain() shuts the connections down and refuses new work until
 * resume() reopens the same keys. Stored documents are read in one transaction and written to a
 * file piece by piece.
 */
#include "sql_bridge.hpp"

#include "downloads.hpp"
#include "json_layout.hpp"
#include "text_io.hpp"
#include "work_queue.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <variant>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include <sqlite3.h>

namespace nolt {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// How long a statement waits for the other window's connection to finish writing.
constexpr int kBusyTimeoutMs = 5000;

std::string db_error(sqlite3* db) {
    return "error returned from database: (code: " + std::to_string(sqlite3_extended_errcode(db)) + ") " +
           sqlite3_errmsg(db);
}

// Binds the page's values to "$1", "?1", ":1" or "?" placeholders; never into the SQL text.
std::string bind_values(sqlite3_stmt* stmt, const json& values) {
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
        std::size_t index = static_cast<std::size_t>(i - 1);
        if (const char* name = sqlite3_bind_parameter_name(stmt, i)) {
            std::string digits(name + 1);
            // At most six digits keeps std::stoi within int. Zero is refused because $0 would give
            // index -1, which wraps to a huge size_t.
            if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(digits) == 0) {
                return std::string("unsupported placeholder ") + name + ": use $1, $2, ...";
            }
            // SQLite numbers $-names by first appearance, not by their digits: in "b = $2 AND a =
            // $1" parameter 1 is named $2, so the digits decide and it gets values[1]. A bare ?
            // has no name and keeps its position.
            index = static_cast<std::size_t>(std::stoi(digits) - 1);
        }
        if (index >= values.size()) {
            return "the query uses placeholder $" + std::to_string(index + 1) + " but only " +
                   std::to_string(values.size()) + " values were given";
        }
        const json& v = values[index];
        int rc = SQLITE_OK;
        // SQLite integers are signed 64-bit, so an unsigned JSON number above 9223372036854775807
        // is bound as a double and may lose precision, while smaller ones stay exact. That test
        // must precede is_number_integer(), which is also true for unsigned numbers.
        if (v.is_null()) rc = sqlite3_bind_null(stmt, i);
        else if (v.is_boolean()) rc = sqlite3_bind_int(stmt, i, v.get<bool>() ? 1 : 0);
        else if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            rc = sqlite3_bind_double(stmt, i, v.get<double>());
        else if (v.is_number_integer()) rc = sqlite3_bind_int64(stmt, i, v.get<std::int64_t>());
        else if (v.is_number_float()) rc = sqlite3_bind_double(stmt, i, v.get<double>());
        else if (v.is_string()) {
            const auto& s = v.get_ref<const std::string&>();
            rc = sqlite3_bind_text64(stmt, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
            // Arrays and objects are bound as their compact JSON text, with invalid UTF-8 replaced
            // because dump() would otherwise throw. SQLITE_TRANSIENT makes SQLite copy the text,
            // since s dies at the end of this block.
            const std::string s = v.dump(-1, ' ', false, json::error_handler_t::replace);
            rc = sqlite3_bind_text64(stmt, i, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (rc != SQLITE_OK) return db_error(sqlite3_db_handle(stmt));
    }
    return "";
}

json column_value(sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt, col);
    case SQLITE_FLOAT: {
        double d = sqlite3_column_double(stmt, col);
        // JSON has no infinity, so an infinite REAL (9e999, say) is returned as null.
        return std::isfinite(d) ? json(d) : json(nullptr);
    }
    case SQLITE_TEXT:
        // Column text as valid UTF-8 (bytes that are not become U+FFFD), so the reply always serialises.
        return valid_utf8({reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, col))});
    case SQLITE_BLOB: {
        // A blob becomes an array of byte numbers: x'01ff' reaches the page as [1,255]. For an
        // empty blob SQLite gives a null pointer and length 0, which makes an empty array.
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, col));
        return json(std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(stmt, col)));
    }
    default: return nullptr;
    }
}

struct RunOutcome {
    std::string error;
    json rows = json::array();
    std::int64_t changes = 0;
};

// Runs every statement of `query` in order with the same values.
RunOutcome run_query(sqlite3* db, const std::string& query, const json& values, bool collect_rows) {
    RunOutcome out;
    const char* tail = query.c_str();
    const char* end = tail + query.size();
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* next = nullptr;
        // Prepares one statement and sets next just past it, so the loop walks through a text of
        // several. Later statements are prepared after earlier ones have run and can use tables
        // those created.
        if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &stmt, &next) != SQLITE_OK) {
            out.error = db_error(db);
            return out;
        }
        tail = next;
        if (!stmt) continue;  // whitespace or a comment
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
        if (auto err = bind_values(stmt, values); !err.empty()) {
            out.error = err;
            return out;
        }
        const int columns = sqlite3_column_count(stmt);
        // The growth of the running total counts this statement's rows, including those changed by
        // triggers and foreign key actions. sqlite3_changes would still hold an earlier
        // statement's count when this one only reads.
        const auto before = sqlite3_total_changes64(db);
        for (;;) {
            int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                out.error = db_error(db);
                return out;
            }
            if (!collect_rows) continue;
            json row = json::object();
            // Two columns of the same name collapse into one field, the later column winning.
            for (int c = 0; c < columns; ++c) row[sqlite3_column_name(stmt, c)] = column_value(stmt, c);
            out.rows.push_back(std::move(row));
        }
        out.changes += sqlite3_total_changes64(db) - before;
    }
    return out;
}

// A statement that failed inside a transaction the page opened (a "BEGIN; ...; COMMIT" text that
// broke half way) would keep that transaction, and its write lock, open on this connection until
// the page thought of ending it; the other window's writes would wait and fail meanwhile.
void end_broken_transaction(sqlite3* db) {
    // Autocommit is off only while an explicit transaction is open, so nothing happens when the
    // failed statement stood on its own or SQLite has already rolled back.
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace

// One open database with the worker thread that alone uses it.
class SqlConnection {
public:
    explicit SqlConnection(fs::path file) : file_(std::move(file)), thread_([this] { work(); }) {}

    ~SqlConnection() {
        // Closing the queue first is what lets the worker leave its loop; join would otherwise
        // wait for ever. The destructor therefore blocks until the queued jobs have run.
        finish();
        thread_.join();
    }

    // Queues work for the worker; it gets the database, or nullptr when it failed to open.
    void post(std::function<void(sqlite3*, const std::string& open_error)> job) { jobs_.push(std::move(job)); }

    // No further work: the queued statements still run, then the database closes.
    void finish() { jobs_.close(); }

    bool done() const { return done_; }

private:
    void work() {
        sqlite3* db = nullptr;
        std::string open_error;
        // The first opening of a new file turns it to WAL; a second connection doing the same at
        // that moment is told the file is locked at once, without the busy wait (both windows
        // open the database together on the first start and after a wipe). One at a time, then.
        static std::mutex opening;
        std::unique_lock open_lock(opening);
        if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails; it carries the error
            // text and must still be closed. Null means it could not be allocated.
            open_error = db ? db_error(db) : "out of memory";
            sqlite3_close(db);
            db = nullptr;
        } else {
            // The pages' SQL must not load native code or reach other database files.
            sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
            // Nor corrupt the file on purpose (writable_schema, raw page writes and the like).
            sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
            sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
            sqlite3_busy_timeout(db, kBusyTimeoutMs);
            // sqlite3_open_v2 does not yet read the file's content, so a file that is not a
            // database is found out only here. It then counts as a failed opening.
            auto wal = run_query(db, "PRAGMA journal_mode=WAL", json::array(), true);
            if (!wal.error.empty()) {
                open_error = wal.error;
                sqlite3_close(db);
                db = nullptr;
            }
        }
        // Released before the first job, so that one window's slow statements do not hold up the
        // other's opening. After a failed opening the worker still runs its jobs, each getting a
        // null handle and open_error to reply with.
        open_lock.unlock();
        while (auto job = jobs_.pop()) (*job)(db, open_error);
        sqlite3_close(db);
        done_ = true;
    }

    fs::path file_;
    WorkQueue<std::function<void(sqlite3*, const std::string&)>> jobs_;
    std::atomic<bool> done_{false};
    std::thread thread_;  // last: starts after everything it uses exists
};

SqlBridge::SqlBridge(fs::path data_dir) : data_dir_(std::move(data_dir)) {}

SqlBridge::~SqlBridge() {
    std::lock_guard lock(mu_);
    open_.clear();
    retired_.clear();
}

void SqlBridge::drain() {
    std::vector<std::shared_ptr<SqlConnection>> all;
    {
        std::lock_guard lock(mu_);
        if (drained_) return;
        drained_ = true;
        drained_keys_.clear();
        for (auto& [key, conn] : open_) {
            drained_keys_.push_back(key);
            all.push_back(std::move(conn));
        }
        open_.clear();
        for (auto& conn : retired_) all.push_back(std::move(conn));
        retired_.clear();
    }
    // Each connection runs what it was given, then closes; the last owner joins its thread.
    for (auto& conn : all) conn->finish();
    // The joins happen after mu_ is released, so handle() can meanwhile refuse calls instead of
    // blocking. The queues were all closed beforehand, so the connections finish side by side.
    all.clear();
}

void SqlBridge::resume() {
    std::lock_guard lock(mu_);
    if (!drained_) return;
    drained_ = false;
    // Every key opens the same file, since load accepts nothing but SQL_DATABASE_URL. An opening
    // that fails here shows up in the reply to the next statement.
    for (const auto& key : drained_keys_) open_[key] = std::make_shared<SqlConnection>(data_dir_ / "nolt.db");
    drained_keys_.clear();
}

// Needs mu_ held, as handle() does. The connection works off its queue while it sits in retired_,
// so the call that closed it does not wait; a later handle() call drops it once it is done.
void SqlBridge::retire(std::shared_ptr<SqlConnection> conn) {
    conn->finish();
    retired_.push_back(std::move(conn));
}

// Called from handle() with mu_ already held. The whole list is validated before anything is
// posted, so a malformed fourth statement means the first three never run.
void SqlBridge::handle_batch(const std::string& window, const std::string& db, const json& args, ReplyFn reply) {
    auto it = open_.find({window, db});
    if (it == open_.end()) {
        reply(InvokeReply::error("database " + db + " not loaded"));
        return;
    }
    auto list = args.find("statements");
    if (list == args.end() || !list->is_array()) {
        reply(InvokeReply::error("invalid args `statements` for command `execute_batch`: expected a sequence"));
        return;
    }
    std::vector<std::pair<std::string, json>> statements;
    for (const auto& st : *list) {
        auto q = st.is_object() ? st.find("query") : st.end();
        if (!st.is_object() || q == st.end() || !q->is_string()) {
            reply(InvokeReply::error("invalid args `statements` for command `execute_batch`: each needs a query"));
            return;
        }
        auto v = st.find("values");
        if (v != st.end() && !v->is_null() && !v->is_array()) {
            reply(InvokeReply::error("invalid args `statements` for command `execute_batch`: values must be a sequence"));
            return;
        }
        statements.emplace_back(q->get<std::string>(), v == st.end() || v->is_null() ? json::array() : *v);
    }
    it->second->post([reply, statements = std::move(statements)](sqlite3* handle, const std::string& open_error) {
        if (!handle) {
            reply(InvokeReply::error(open_error));
            return;
        }
        // All of them or none: the page writes related documents together.
        if (auto begin = run_query(handle, "BEGIN IMMEDIATE", json::array(), false); !begin.error.empty()) {
            // BEGIN IMMEDIATE asks for the write lock at once, so a busy database shows up here,
            // after a wait of up to 5 seconds and before any statement of the batch has run.
            reply(InvokeReply::error(begin.error));
            return;
        }
        for (const auto& [query, values] : statements) {
            auto out = run_query(handle, query, values, false);
            if (!out.error.empty()) {
                // Undoes what already ran: when the third of three plain writes fails, nothing of
                // the first two remains.
                end_broken_transaction(handle);
                reply(InvokeReply::error(out.error));
                return;
            }
        }
        if (auto commit = run_query(handle, "COMMIT", json::array(), false); !commit.error.empty()) {
            end_broken_transaction(handle);
            reply(InvokeReply::error(commit.error));
            return;
        }
        reply(InvokeReply::ok());
    });
}

void SqlBridge::handle(const std::string& command, const InvokeRequest& req, ReplyFn reply) {
    static const json kNoArgs = json::object();
    // A missing or non-object body is treated as an empty object, so a command that needs an
    // argument reports it as missing.
    const json& args = req.json() && req.json()->is_object() ? *req.json() : kNoArgs;
    auto text_arg = [&](const char* key) -> const std::string* {
        auto it = args.find(key);
        return it != args.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };

    // Held through lookup and post, so jobs are queued in the order the calls get the lock, and
    // neither a close nor drain() can take the connection away in between.
    std::lock_guard lock(mu_);
    if (drained_) {
        reply(InvokeReply::error("Nolt 正在重启,这次没有读写数据库"));
        return;
    }
    // Connections that have drained their queue are joined here, off the hot path of their work.
    std::erase_if(retired_, [](const auto& c) { return c->done(); });

    const std::string* db = text_arg("db");
    if (command == "close") {
        for (auto it = open_.begin(); it != open_.end();) {
            // Without db, close ends all of this window's connections; those of other windows
            // stay. Closing nothing is still answered with true.
            if (it->first.first == req.window && (!db || it->first.second == *db)) {
                retire(std::move(it->second));
                it = open_.erase(it);
            } else {
                ++it;
            }
        }
        reply(InvokeReply::ok(true));
        return;
    }
    if (!db) {
        reply(InvokeReply::error("invalid args `db` for command `" + command + "`: expected a string"));
        return;
    }
    if (command == "load") {
        if (*db != SQL_DATABASE_URL) {
            reply(InvokeReply::error("only \"" + std::string(SQL_DATABASE_URL) + "\" can be loaded, not \"" + *db + "\""));
            return;
        }
        auto conn = std::make_shared<SqlConnection>(data_dir_ / "nolt.db");
        auto& slot = open_[{req.window, *db}];
        if (slot) retire(std::move(slot));  // a second load replaces the first once its work is done
        slot = conn;
        // The reply waits for the worker to open the file, so load itself reports a failed
        // opening. The failed connection stays in open_ and answers later statements with the same
        // error until it is closed or loaded again.
        conn->post([reply, url = *db](sqlite3* handle, const std::string& open_error) {
            reply(handle ? InvokeReply::ok(url) : InvokeReply::error(open_error));
        });
        return;
    }
    if (command == "execute_batch") {
        handle_batch(req.window, *db, args, std::move(reply));
        return;
    }
    if (command != "execute" && command != "select") {
        reply(InvokeReply::error("unknown SQL command " + command));
        return;
    }
    auto it = open_.find({req.window, *db});
    if (it == open_.end()) {
        reply(InvokeReply::error("database " + *db + " not loaded"));
        return;
    }
    const std::string* query = text_arg("query");
    if (!query) {
        reply(InvokeReply::error("invalid args `query` for command `" + command + "`: expected a string"));
        return;
    }
    json values = json::array();
    if (auto v = args.find("values"); v != args.end() && !v->is_null()) {
        if (!v->is_array()) {
            reply(InvokeReply::error("invalid args `values` for command `" + command + "`: expected a sequence"));
            return;
        }
        values = *v;
    }
    const bool select = command == "select";
    it->second->post([reply, q = *query, values = std::move(values), select](sqlite3* handle,
                                                                             const std::string& open_error) {
        if (!handle) {
            reply(InvokeReply::error(open_error));
            return;
        }
        auto out = run_query(handle, q, values, select);
        if (!out.error.empty()) {
            end_broken_transaction(handle);
            reply(InvokeReply::error(out.error));
        } else if (select) {
            reply(InvokeReply::ok(std::move(out.rows)));
        } else {
            // lastInsertId is the connection's most recent insert, possibly from an earlier call:
            // an UPDATE reports the id of the INSERT before it, not 0.
            reply(InvokeReply::ok(json{{"rowsAffected", out.changes}, {"lastInsertId", sqlite3_last_insert_rowid(handle)}}));
        }
    });
}

namespace {

struct DocumentKey {
    std::string key;
    int depth = 0;
    // A document kept a row per record: its table and the field of each record holding the
    // record's own list; empty for a plain kv document.
    std::string table;
    std::string nested;
};

// The table name goes straight into SQL text, where it cannot be bound as a value, and the field
// name into JSON text, so quotes, spaces, digits and capitals are refused: "chat_messages" passes,
// "Chats", "t1" and "" do not.
bool is_plain_name(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    return true;
}

// The rows' list in order, as (id, body) pairs.
bool read_list(sqlite3* db, const std::string& table, const std::string& list,
               std::vector<std::pair<std::string, std::string>>* out) {
    const std::string query = "SELECT id, body FROM " + table + " WHERE list = ?1 ORDER BY seq";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return false;
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
    sqlite3_bind_text64(stmt, 1, list.data(), list.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) return true;
        if (rc != SQLITE_ROW || sqlite3_column_type(stmt, 1) != SQLITE_TEXT) return false;
        // An id that is not text becomes "null", so assemble_rows() looks for that record's own
        // list under "<key>/null".
        std::string id = sqlite3_column_type(stmt, 0) == SQLITE_TEXT
                             ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                             : "null";
        out->emplace_back(std::move(id), std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)),
                                                     std::size_t(sqlite3_column_bytes(stmt, 1))));
    }
}

// The document put together from its rows as the page puts it together ({...record, [nested]:
// its list}), as compact text; nullopt when it has no rows, false for a failed read.
bool assemble_rows(sqlite3* db, const DocumentKey& doc, std::optional<std::string>* text) {
    std::vector<std::pair<std::string, std::string>> outer;
    if (!read_list(db, doc.table, doc.key, &outer)) return false;
    // True with *text left unset tells the caller that there is no document, unlike false, which
    // is a failed read.
    if (outer.empty()) return true;
    std::string out = "[";
    for (std::size_t i = 0; i < outer.size(); ++i) {
        const auto& [id, body] = outer[i];
        if (body.size() < 2 || body.front() != '{' || body.back() != '}') return false;
        std::vector<std::pair<std::string, std::string>> inner;
        // Inner records live in the same table under the list "<key>/<id>"; a record without any
        // gets an empty array.
        if (!read_list(db, doc.table, doc.key + "/" + id, &inner)) return false;
        if (i) out.push_back(',');
        // Cuts the closing brace and adds the nested field: {"id":1} with inner rows {"a":1} and
        // {"a":2} and nested "items" becomes {"id":1,"items":[{"a":1},{"a":2}]}. A body of just {}
        // needs no comma before the field, hence the size test.
        out.append(body, 0, body.size() - 1);
        if (body.size() > 2) out.push_back(',');
        out += "\"" + doc.nested + "\":[";
        for (std::size_t k = 0; k < inner.size(); ++k) {
            if (k) out.push_back(',');
            out += inner[k].second;
        }
        out += "]}";
    }
    out.push_back(']');
    *text = std::move(out);
    return true;
}
using DocumentPart = std::variant<std::string, DocumentKey>;

// The stored documents read for one file, in one read transaction.
class DocumentRead {
public:
    explicit DocumentRead(sqlite3* db) : db_(db) {
        // From the first read on, the open transaction holds one snapshot, so documents read one
        // after another agree even if the other window's connection writes meanwhile.
        begun_ = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (sqlite3_prepare_v2(db, "SELECT value FROM kv WHERE key = ?1", -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~DocumentRead() {
        // Finalized before the COMMIT, since a statement still standing on its row would keep the
        // read open.
        sqlite3_finalize(stmt_);
        if (begun_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        // Rolls back when the COMMIT failed, and also when BEGIN failed because an earlier page
        // statement had left a transaction open.
        end_broken_transaction(db_);
    }
    bool ready() const { return begun_ && stmt_; }
    std::string error() const { return db_error(db_); }

    // Runs `use` with the key's stored text (nullopt when there is no row); false for a value
    // that is not text or a failed read.
    template <typename Use>
    bool with_text(const std::string& key, Use&& use) {
        // One prepared statement serves all keys and must be reset before it can be bound again.
        sqlite3_reset(stmt_);
        sqlite3_bind_text64(stmt_, 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE) return use(std::optional<std::string_view>());
        if (rc != SQLITE_ROW || sqlite3_column_type(stmt_, 0) != SQLITE_TEXT) return false;
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, 0));
        // The view points into SQLite's own buffer, which spares a copy of a possibly large
        // document. It dies at the next reset or finalize, so use() must not keep it.
        return use(std::optional<std::string_view>(std::string_view(text, std::size_t(sqlite3_column_bytes(stmt_, 0)))));
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    bool begun_ = false;
};

}  // namespace

// Checks the arguments, then posts one job that reads the parts in order and writes them to a file
// in folder. The answer is {path, bytes}, or {fallback: key} naming the stored document that could
// not be laid out, or an error.
void SqlBridge::save_document(const InvokeRequest& req, const std::filesystem::path& folder, ReplyFn reply) {
    static const json kNoArgs = json::object();
    const json& args = req.json() && req.json()->is_object() ? *req.json() : kNoArgs;
    auto db = args.find("db");
    auto name = args.find("name");
    auto list = args.find("parts");
    if (db == args.end() || !db->is_string() || name == args.end() || !name->is_string() || list == args.end() ||
        !list->is_array()) {
        reply(InvokeReply::error("invalid args for command `save_document`: needs db, name and parts"));
        return;
    }
    // Parts are joined as they stand, with nothing put between them, so the texts must bring the
    // braces, commas and field names that surround the stored documents.
    std::vector<DocumentPart> parts;
    for (const auto& p : *list) {
        if (p.is_string()) {
            parts.emplace_back(p.get<std::string>());
            continue;
        }
        auto key = p.is_object() ? p.find("key") : p.end();
        auto depth = p.is_object() ? p.find("depth") : p.end();
        // The range is checked on the 64-bit value, before the narrowing to int below: 4294967297
        // is refused rather than turned into 1.
        if (!p.is_object() || key == p.end() || !key->is_string() || depth == p.end() || !depth->is_number_integer() ||
            depth->get<std::int64_t>() < 0 || depth->get<std::int64_t>() > 64) {
            reply(InvokeReply::error("invalid args `parts` for command `save_document`: each is a text or {key, depth}"));
            return;
        }
        DocumentKey doc{key->get<std::string>(), int(depth->get<std::int64_t>()), "", ""};
        if (auto rows = p.find("rows"); rows != p.end()) {
            auto table = rows->is_object() ? rows->find("table") : rows->end();
            auto nested = rows->is_object() ? rows->find("nested") : rows->end();
            if (!rows->is_object() || table == rows->end() || !table->is_string() || nested == rows->end() ||
                !nested->is_string() || !is_plain_name(table->get<std::string>()) ||
                !is_plain_name(nested->get<std::string>())) {
                reply(InvokeReply::error("invalid args `parts` for command `save_document`: rows need a table and a field"));
                return;
            }
            doc.table = table->get<std::string>();
            doc.nested = nested->get<std::string>();
        }
        parts.emplace_back(std::move(doc));
    }

    std::lock_guard lock(mu_);
    if (drained_) {
        reply(InvokeReply::error("Nolt 正在重启,这次没有读写数据库"));
        return;
    }
    auto it = open_.find({req.window, db->get<std::string>()});
    if (it == open_.end()) {
        reply(InvokeReply::error("database " + db->get<std::string>() + " not loaded"));
        return;
    }
    it->second->post([reply, folder, file = name->get<std::string>(), parts = std::move(parts)](
                         sqlite3* handle, const std::string& open_error) {
        if (!handle) {
            reply(InvokeReply::error(open_error));
            return;
        }
        DocumentRead read(handle);
        if (!read.ready()) {
            reply(InvokeReply::error(read.error()));
            return;
        }
        std::optional<std::string> fallback;
        std::uint64_t bytes = 0;
        InvokeReply saved = save_download_with(folder, file, [&](int fd) -> std::optional<std::string> {
            std::string out;
            int write_error = 0;
            // Handed to lay_out_json() as well, so that a large document can be written in pieces
            // instead of being held whole in out. errno is saved at once, before another call can
            // change it.
            auto flush = [&](std::string& gathered) {
                if (!write_all(fd, gathered.data(), gathered.size())) {
                    write_error = errno;
                    return false;
                }
                bytes += gathered.size();
                gathered.clear();
                return true;
            };
            for (const auto& part : parts) {
                if (const auto* text = std::get_if<std::string>(&part)) {
                    out += *text;
                } else {
                    const auto& doc = std::get<DocumentKey>(part);
                    bool laid = read.with_text(doc.key, [&](std::optional<std::string_view> stored) {
                        if (stored) return lay_out_json(*stored, doc.depth, out, flush);
                        // No kv document: one kept as rows is put together from them.
                        std::optional<std::string> assembled;
                        if (!doc.table.empty() && !assemble_rows(handle, doc, &assembled)) return false;
                        if (!assembled) {
                            // With neither a kv entry nor rows, null keeps the surrounding JSON
                            // well formed.
                            out += "null";
                            return true;
                        }
                        return lay_out_json(*assembled, doc.depth, out, flush);
                    });
                    // Looked at before laid, because a write that fails during the layout is a
                    // real error, such as a full disk, and must not be answered as a fallback.
                    if (write_error) return std::string(std::strerror(write_error));
                    if (!laid) {
                        // Kept outside the lambda because the job answers this case with the key,
                        // not with the error text returned here. Values that are not text, failed
                        // reads and rows that cannot be assembled end up here too.
                        fallback = doc.key;
                        return std::string("the stored document cannot be laid out here");
                    }
                }
                // Small parts gather in out and are written once they reach 1 MiB, instead of with
                // one write each.
                if (out.size() >= (1u << 20) && !flush(out)) return std::string(std::strerror(write_error));
            }
            if (!flush(out)) return std::string(std::strerror(write_error));
            return std::nullopt;
        });
        // Tested before saved, since the lambda returned an error text in this case too.
        if (fallback) reply(InvokeReply::ok(json{{"fallback", *fallback}}));
        else if (saved.is_error()) reply(std::move(saved));
        else reply(InvokeReply::ok(json{{"path", saved.value}, {"bytes", bytes}}));
    });
}

}  // namespace nolt
