#pragma once
// The pages' SQL bridge: "sqlite:nolt.db" in the data folder, one connection per window and
// load, each with its own worker thread that runs the statements in arrival order.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ipc.hpp"

namespace nolt {

// The one database the pages may open.
inline constexpr const char* SQL_DATABASE_URL = "sqlite:nolt.db";

class SqlConnection;

class SqlBridge {
public:
    explicit SqlBridge(std::filesystem::path data_dir);
    ~SqlBridge();
    SqlBridge(const SqlBridge&) = delete;
    SqlBridge& operator=(const SqlBridge&) = delete;

    // One plug-in call; `command` is "load", "execute", "select" or "close". The reply comes
    // from the connection's worker thread (or at once for a refused call).
    //   load {db}                     -> db
    //   execute {db, query, values}   -> {rowsAffected, lastInsertId}
    //   select {db, query, values}    -> [{column: value, ...}, ...]
    //   execute_batch {db, statements: [{query, values}]} -> null, all in one transaction
    //   close {db?}                   -> true
    void handle(const std::string& command, const InvokeRequest& req, ReplyFn reply);

    // The export's document written as a new file `name` in `folder` (as save_download writes),
    // from the window's connection so it follows that window's writes:
    //   {db, name, parts: [text | {key, depth, rows?: {table, nested}}]}
    // Each text part is written as it is; each {key, depth} as the stored document of that kv key
    // laid out at that nesting as the page's JSON.stringify(value, null, 2) would ("null" when the
    // key has none), all read in one transaction. With `rows`, a key without a kv document is put
    // together from its rows in `table` as the page does: list `key` holds the records, list
    // "key/<id>" each record's own list, which goes into the record as its last field `nested`. Replies {path, bytes}, or {fallback: key} when
    // that document cannot be laid out here exactly (then nothing is written).
    void save_document(const InvokeRequest& req, const std::filesystem::path& folder, ReplyFn reply);

    // Before the process replaces itself with a new image (the restart after an update), where no
    // destructor runs: every statement already queued by any window runs and replies, each
    // database closes (folding its write-ahead log into the file), and every later call is
    // refused. Returns when all of that is done.
    void drain();
    // After a restart that did not happen: the windows' connections open again as they were.
    void resume();

private:
    using Key = std::pair<std::string, std::string>;  // window label, database url
    void retire(std::shared_ptr<SqlConnection> conn);
    void handle_batch(const std::string& window, const std::string& db, const nlohmann::json& args, ReplyFn reply);

    std::filesystem::path data_dir_;
    std::mutex mu_;
    std::map<Key, std::shared_ptr<SqlConnection>> open_;
    std::vector<std::shared_ptr<SqlConnection>> retired_;  // finishing their queued statements
    bool drained_ = false;
    std::vector<Key> drained_keys_;  // the connections open when drained, for `resume`
};

}  // namespace nolt
