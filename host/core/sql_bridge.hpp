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
