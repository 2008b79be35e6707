/*
 * Sends commands to a SqlBridge the way a window's page does and checks the replies against a
 * SQLite file in a temporary folder. The fixture turns each callback reply into a blocking call,
 * and its helpers for expected success, expected failure and common queries are built on that
 * call. Connections belong to windows, so a window has to load the database before its statements
 * run. Later tests queue many commands without waiting, from one or two threads, to check locking
 * and draining. The derived fixture covers saving stored documents as a file in a download folder.
 */
#include "sql_bridge.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <thread>
#include <unistd.h>

#include "temp_folder.hpp"

namespace {
namespace fs = std::filesystem;
using json = nlohmann::json;
using nolt::InvokeReply;

class SqlBridgeTest : public ::testing::Test {
protected:
    // Declared first because data is built from it, and destroyed last, so the folder goes only
    // after the bridge is gone.
    nolt::testing::TempFolder root{"sql"};
    fs::path data = root / "data";
    std::unique_ptr<nolt::SqlBridge> bridge;

    void SetUp() override {
        fs::create_directories(data);
        bridge = std::make_unique<nolt::SqlBridge>(data);
    }
    void TearDown() override {
        // Ends the bridge before the members are destroyed, while the folder with its database
        // still exists.
        bridge.reset();
    }

    // Blocks until the bridge replies, so a command that never answers hangs the test instead of
    // failing it. The promise is held by a shared pointer because the callback may run on another
    // thread, and because a lambda owning a bare promise could not be copied.
    InvokeReply call(const std::string& window, const std::string& command, json args) {
        // The command travels twice: bare as the argument to handle, and prefixed in the request,
        // so "load" becomes "plugin:sql|load" here.
        nolt::InvokeRequest req{window, "plugin:sql|" + command, std::move(args), {}};
        auto promise = std::make_shared<std::promise<InvokeReply>>();
        auto future = promise->get_future();
        bridge->handle(command, req, [promise](InvokeReply r) { promise->set_value(std::move(r)); });
        return future.get();
    }
    // An error reply is recorded as a failure but does not stop the test: the caller goes on with
    // the error's value, so a later comparison may fail as well.
    json ok(const std::string& window, const std::string& command, json args) {
        auto r = call(window, command, std::move(args));
        EXPECT_FALSE(r.is_error()) << command << ": " << r.value.dump();
        return r.value;
    }
    json exec(const std::string& q, json values = json::array(), const std::string& window = "main") {
        return ok(window, "execute", {{"db", "sqlite:nolt.db"}, {"query", q}, {"values", std::move(values)}});
    }
    json select(const std::string& q, json values = json::array(), const std::string& window = "main") {
        return ok(window, "select", {{"db", "sqlite:nolt.db"}, {"query", q}, {"values", std::move(values)}});
    }
    // An error whose value is not a string comes back as "", so the caller's comparison fails with
    // a readable message instead of throwing.
    std::string error_of(const std::string& command, json args, const std::string& window = "main") {
        auto r = call(window, command, std::move(args));
        EXPECT_TRUE(r.is_error()) << r.value.dump();
        return r.value.is_string() ? r.value.get<std::string>() : "";
    }
    // A successful load replies with the same database URL it was given. Each window that wants to
    // run statements needs its own call.
    void load(const std::string& window = "main") {
        EXPECT_EQ(ok(window, "load", {{"db", "sqlite:nolt.db"}}), json("sqlite:nolt.db"));
    }
    // IF NOT EXISTS lets two windows both run this on one file. NOT NULL on value gives the tests
    // an easy way to make a statement fail: an insert that names only the key.
    static constexpr const char* kKv = "CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)";
    // Writing an existing key replaces its value, so tests can repeat a key without a constraint
    // error.
    static constexpr const char* kSet = "INSERT INTO kv (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = $2";
};

TEST_F(SqlBridgeTest, OpensOnlyNoltDbInsideTheDataFolderInWalMode) {
    // The URL has to match exactly: a trailing space, an upper-case scheme, a query string or a
    // missing scheme is refused just like another path.
    for (const char* url : {"sqlite:../nolt.db", "sqlite:/tmp/nolt.db", "sqlite:other.db", "sqlite::memory:",
                            "nolt.db", "sqlite:nolt.db?mode=ro", "sqlite:nolt.db ", "SQLITE:nolt.db", ""}) {
        EXPECT_EQ(error_of("load", {{"db", url}}), std::string("only \"sqlite:nolt.db\" can be loaded, not \"") + url + "\"");
    }
    // Arguments without a db entry get a different error, one that names the missing argument.
    EXPECT_NE(error_of("load", json::object()).find("`db`"), std::string::npos);
    // A refused load must not create a file either, neither in the data folder nor one level up,
    // where "../nolt.db" would point.
    EXPECT_FALSE(fs::exists(data / "nolt.db"));
    EXPECT_FALSE(fs::exists(root / "nolt.db"));

    load();
    EXPECT_TRUE(fs::exists(data / "nolt.db"));
    EXPECT_EQ(select("PRAGMA journal_mode"), json::parse(R"([{"journal_mode": "wal"}])"));
    // SQLite names this column "timeout" and counts in milliseconds, so a statement waits up to
    // five seconds for another connection's lock.
    EXPECT_EQ(select("PRAGMA busy_timeout"), json::parse(R"([{"timeout": 5000}])"));
}

TEST_F(SqlBridgeTest, ValuesAreBoundNeverSpliced) {
    load();
    exec(kKv);
    const std::string hostile = "x'); DROP TABLE kv; --";
    // The key holds a quote and a whole DROP statement. Spliced into the text it would end the
    // literal; bound, it is simply stored as the key of row 1.
    EXPECT_EQ(exec(kSet, {hostile, "\"first\""}), json::parse(R"({"rowsAffected": 1, "lastInsertId": 1})"));
    EXPECT_EQ(exec(kSet, {hostile, "\"second\""})["rowsAffected"], 1);  // the repository's upsert, $2 used twice
    EXPECT_EQ(select("SELECT key, value FROM kv WHERE key = $1", {hostile}),
              json::array({{{"key", hostile}, {"value", "\"second\""}}}));
    // Both writes used the same key, so a single row shows that the second one updated and that
    // the table is still there.
    EXPECT_EQ(select("SELECT count(*) AS n FROM kv"), json::parse(R"([{"n": 1}])"));

    // Each kind of JSON value reaches SQLite as its own type.
    exec("CREATE TABLE t (v)");
    // Column v has no declared type, so SQLite converts nothing on insert and typeof reports the
    // type that was bound. SQLite has no boolean, so true arrives as integer 1; arrays and objects
    // arrive as compact JSON text.
    for (const json& v : json::array({nullptr, true, 42, -7, 2.5, "文本", json::array({1, "a"}), json{{"k", 1}}})) {
        exec("INSERT INTO t (v) VALUES ($1)", {v});
    }
    EXPECT_EQ(select("SELECT typeof(v) AS t, v FROM t ORDER BY rowid"), json::parse(R"([
        {"t": "null", "v": null}, {"t": "integer", "v": 1}, {"t": "integer", "v": 42}, {"t": "integer", "v": -7},
        {"t": "real", "v": 2.5}, {"t": "text", "v": "文本"}, {"t": "text", "v": "[1,\"a\"]"},
        {"t": "text", "v": "{\"k\":1}"}])"));
    // SQLite treats $1 and $2 as names and numbers them by first appearance, so here $2 gets index
    // 1. Binding by position alone would swap the two values; the digits in the name have to
    // decide.
    EXPECT_EQ(select("SELECT $2 AS b, $1 AS a", {"one", "two"}), json::parse(R"([{"b": "two", "a": "one"}])"));
}

TEST_F(SqlBridgeTest, RefusesWhatThePagesMustNotDo) {
    load();
    exec(kKv);
    // The last field is a fragment that the error must contain, which ties each refusal to its
    // cause: the fourth case, for example, has one value for two placeholders and must name $2.
    struct Case {
        const char* query;
        json values;
        const char* contains;
    } cases[] = {
        {"ATTACH DATABASE 'elsewhere.db' AS other", json::array(), "too many attached databases"},
        {"SELECT load_extension('libevil')", json::array(), "not authorized"},
        {"SELECT * FROM missing", json::array(), "no such table: missing"},
        {"INSERT INTO kv (key, value) VALUES ($1, $2)", json::array({"only-one"}), "placeholder $2 but only 1 values"},
        {"INSERT INTO kv (key, value) VALUES (:name, 'v')", json::array({"k"}), "unsupported placeholder :name"},
        {"INSERT INTO kv (key) VALUES ('k')", json::array(), "NOT NULL constraint failed: kv.value"},
        {"PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE TABLE kv (x)' WHERE name = 'kv'",
         json::array(), "may not be modified"},
    };
    for (const auto& c : cases) {
        const std::string err = error_of("execute", {{"db", "sqlite:nolt.db"}, {"query", c.query}, {"values", c.values}});
        EXPECT_NE(err.find(c.contains), std::string::npos) << c.query << " -> " << err;
    }
    // The refused ATTACH must not leave an empty database file behind.
    EXPECT_FALSE(fs::exists(data / "elsewhere.db"));
    // None of the failed inserts may have left a row.
    EXPECT_EQ(select("SELECT count(*) AS n FROM kv"), json::parse(R"([{"n": 0}])"));
    // Arguments of the wrong type are refused with an error that names the argument: a number as
    // the query here, a string as the values below.
    EXPECT_NE(error_of("select", {{"db", "sqlite:nolt.db"}, {"query", 5}}).find("`query`"), std::string::npos);
    EXPECT_NE(error_of("select", {{"db", "sqlite:nolt.db"}, {"query", "SELECT 1"}, {"values", "x"}}).find("`values`"),
              std::string::npos);
}

TEST_F(SqlBridgeTest, BatchesTakeEffectWhollyOrNotAtAll) {
    load();
    exec(kKv);
    const json good = json::array({{{"query", kSet}, {"values", {"events", "[1]"}}},
                                   {{"query", kSet}, {"values", {"todos", "[2]"}}}});
    // A batch that succeeds replies null, with no row counts.
    EXPECT_EQ(ok("main", "execute_batch", {{"db", "sqlite:nolt.db"}, {"statements", good}}), json(nullptr));
    // The first statement is valid and would change events to "[3]"; the second gives no value and
    // breaks NOT NULL. Finding events still at "[1]" below shows that the first was undone along
    // with it.
    const json bad = json::array({{{"query", kSet}, {"values", {"events", "[3]"}}},
                                  {{"query", "INSERT INTO kv (key) VALUES ($1)"}, {"values", {"trash"}}}});
    EXPECT_NE(error_of("execute_batch", {{"db", "sqlite:nolt.db"}, {"statements", bad}}).find("NOT NULL"),
              std::string::npos);
    EXPECT_EQ(select("SELECT key, value FROM kv ORDER BY key"),
              json::parse(R"([{"key": "events", "value": "[1]"}, {"key": "todos", "value": "[2]"}])"));
    // The connection is usable after the rolled-back batch.
    EXPECT_EQ(exec(kSet, {"slots", "[]"})["rowsAffected"], 1);
    // An entry that is not an object is reported against the `statements` argument.
    EXPECT_NE(error_of("execute_batch", {{"db", "sqlite:nolt.db"}, {"statements", json::array({5})}}).find("`statements`"),
              std::string::npos);
}

// Two windows are needed, since a transaction left open by one connection shows up as a lock for
// another. The broken statement also omits `values`, which is accepted when the query has no
// placeholders.
TEST_F(SqlBridgeTest, AFailedStatementNeverLeavesATransactionOpen) {
    load("main");
    load("mini");
    exec(kKv);
    // The page's own transaction breaks half way: the COMMIT behind the failing insert never runs.
    EXPECT_NE(error_of("execute", {{"db", "sqlite:nolt.db"},
                                   {"query", "BEGIN; INSERT INTO kv (key, value) VALUES ('a', '1'); "
                                             "INSERT INTO kv (key) VALUES ('b'); COMMIT"}})
                  .find("NOT NULL"),
              std::string::npos);
    // The other window can still write (not "database is locked" after the wait), and nothing of the broken transaction landed.
    const json batch = json::array({{{"query", kSet}, {"values", {"prefs", "{}"}}}});
    // If main still held its write lock, this batch would wait out the busy timeout and then fail.
    EXPECT_EQ(ok("mini", "execute_batch", {{"db", "sqlite:nolt.db"}, {"statements", batch}}), json(nullptr));
    // Key 'a' was inserted before the failure, so its absence shows that the open transaction was
    // rolled back and not committed.
    EXPECT_EQ(select("SELECT key FROM kv ORDER BY key"), json::parse(R"([{"key": "prefs"}])"));
}

TEST_F(SqlBridgeTest, EachWindowHasItsOwnConnectionUntilItClosesIt) {
    // Nothing is opened on demand: a statement before the window's load is an error.
    EXPECT_EQ(error_of("select", {{"db", "sqlite:nolt.db"}, {"query", "SELECT 1"}}), "database sqlite:nolt.db not loaded");
    load("main");
    load("mini");
    exec(kKv);
    // Mini writes to the table that main created, so the two connections share one file.
    exec(kSet, {"prefs", "{}"}, "mini");
    EXPECT_EQ(ok("mini", "close", {{"db", "sqlite:nolt.db"}}), json(true));
    // After closing, mini is back in the state of a window that never loaded, while main below
    // still reads the row mini wrote.
    EXPECT_EQ(error_of("select", {{"db", "sqlite:nolt.db"}, {"query", "SELECT 1"}}, "mini"),
              "database sqlite:nolt.db not loaded");
    EXPECT_EQ(select("SELECT value FROM kv WHERE key = $1", {"prefs"}, "main"), json::parse(R"([{"value": "{}"}])"));
    // Loading again (as a page does when two openings race) keeps working on the same file.
    load("main");
    EXPECT_EQ(select("SELECT key FROM kv ORDER BY key"), json::parse(R"([{"key": "prefs"}])"));
}

// Both windows open the database at the same moment on the first start (and after a wipe), each
// making the schema: neither may be told the new file is locked.
TEST_F(SqlBridgeTest, TwoWindowsOpeningANewDatabaseAtOnceBothGetIt) {
    // The clash depends on timing, so one round could pass by luck; each of the 40 starts from an
    // empty folder.
    for (int round = 0; round < 40; ++round) {
        // The old bridge goes before its folder is deleted, so it holds no connection to a removed
        // file when the next round starts.
        bridge.reset();
        fs::remove_all(data);
        fs::create_directories(data);
        bridge = std::make_unique<nolt::SqlBridge>(data);
        // Gathers the errors and returns them, so the assertion can print every failed command of
        // a window together with the round.
        auto open = [&](const std::string& window) {
            std::vector<std::string> errors;
            for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
                     {"load", {{"db", "sqlite:nolt.db"}}},
                     {"execute", {{"db", "sqlite:nolt.db"}, {"query", kKv}, {"values", json::array()}}},
                     {"execute", {{"db", "sqlite:nolt.db"}, {"query", kSet}, {"values", {window, "1"}}}}}) {
                // Uses call and not ok, so an error goes into the list and the remaining commands
                // still run.
                auto r = call(window, command, args);
                if (r.is_error()) errors.push_back(command + ": " + r.value.dump());
            }
            return errors;
        };
        // The async policy forces a thread of its own. With the default policy the work could be
        // put off until get, and the two windows would open one after the other.
        auto a = std::async(std::launch::async, open, "main");
        auto b = std::async(std::launch::async, open, "mini");
        // If this assertion leaves the test early, the destructor of b still waits for its thread,
        // so the locals that thread refers to stay alive.
        ASSERT_EQ(a.get(), std::vector<std::string>{}) << "round " << round;
        ASSERT_EQ(b.get(), std::vector<std::string>{}) << "round " << round;
    }
}

TEST_F(SqlBridgeTest, ConcurrentWritersFromTwoWindowsAllLand) {
    load("main");
    load("mini");
    exec(kKv);
    constexpr int kPerWindow = 150;
    // Sends all 150 commands before reading a single reply, so each window has a queue of writes
    // competing with the other window's.
    auto writer = [&](const std::string& window) {
        std::vector<std::future<InvokeReply>> replies;
        for (int i = 0; i < kPerWindow; ++i) {
            auto promise = std::make_shared<std::promise<InvokeReply>>();
            replies.push_back(promise->get_future());
            const std::string key = window + "-" + std::to_string(i);
            // One list of values serves the whole text: $1 is used by both the INSERT and the
            // UPDATE, $2 only by the INSERT. BEGIN IMMEDIATE takes the write lock at once, so a
            // writer waits there and not in the middle of its transaction.
            nolt::InvokeRequest req{window, "plugin:sql|execute",
                                    json{{"db", "sqlite:nolt.db"},
                                         {"query", "BEGIN IMMEDIATE; INSERT INTO kv (key, value) VALUES ($1, $2); "
                                                   "UPDATE kv SET value = value || '!' WHERE key = $1; COMMIT"},
                                         {"values", {key, std::to_string(i)}}},
                                    {}};
            bridge->handle("execute", req, [promise](InvokeReply r) { promise->set_value(std::move(r)); });
        }
        std::vector<std::string> errors;
        // Waits for every reply, so once both writers have returned no write is pending and the
        // rows can be counted.
        for (auto& f : replies) {
            auto r = f.get();
            if (r.is_error()) errors.push_back(r.value.dump());
        }
        return errors;
    };
    auto a = std::async(std::launch::async, writer, "main");
    auto b = std::async(std::launch::async, writer, "mini");
    EXPECT_EQ(a.get(), std::vector<std::string>{});
    EXPECT_EQ(b.get(), std::vector<std::string>{});
    auto rows = select("SELECT key, value FROM kv ORDER BY key");
    // Two windows with 150 keys each give 300 rows; fewer would mean a write was lost although it
    // reported success.
    ASSERT_EQ(rows.size(), 2u * kPerWindow);
    for (const auto& row : rows) {
        // The expected value is worked out from the key: "main-7" was inserted with "7" and then
        // given a "!", so it must read "7!". A row without the mark would show a transaction that
        // was only partly applied.
        const std::string key = row["key"];
        EXPECT_EQ(row["value"], key.substr(key.find('-') + 1) + "!") << key;
    }
}

// A restart replaces the process without running a destructor: draining first lets every
// statement already queued by either window run and reply, closes the databases (no log left
// beside the file) and refuses what comes later, until a restart that failed resumes them.
TEST_F(SqlBridgeTest, DrainFinishesEveryQueuedWriteThenRefusesUntilResumed) {
    load("main");
    load("mini");
    exec(kKv);
    constexpr int kWrites = 200;
    std::vector<std::future<InvokeReply>> replies;
    for (int i = 0; i < kWrites; ++i) {
        auto promise = std::make_shared<std::promise<InvokeReply>>();
        replies.push_back(promise->get_future());
        // Even numbers go to main and odd ones to mini, so each window has 100 writes queued when
        // the drain starts.
        const std::string window = i % 2 ? "mini" : "main";
        nolt::InvokeRequest req{window, "plugin:sql|execute",
                                json{{"db", "sqlite:nolt.db"}, {"query", kSet}, {"values", {"k" + std::to_string(i), "v"}}},
                                {}};
        bridge->handle("execute", req, [promise](InvokeReply r) { promise->set_value(std::move(r)); });
    }
    bridge->drain();
    for (auto& reply : replies) {
        // A wait of zero seconds only asks whether the reply is already there. It has to be, since
        // drain may return only after every queued write has answered; the assertion also keeps
        // get from blocking.
        ASSERT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "a write still running";
        EXPECT_FALSE(reply.get().is_error());
    }
    // SQLite removes the write-ahead log when the last connection closes properly, so a leftover
    // log would mean one is still open.
    EXPECT_FALSE(fs::exists(data / "nolt.db-wal")) << "the databases are closed";

    const std::string refused = "Nolt 正在重启,这次没有读写数据库";
    // The refusal is the same for a read, a load and an empty batch, whichever window asks.
    EXPECT_EQ(error_of("select", {{"db", "sqlite:nolt.db"}, {"query", "SELECT 1"}}, "mini"), refused);
    EXPECT_EQ(error_of("load", {{"db", "sqlite:nolt.db"}}), refused);
    EXPECT_EQ(error_of("execute_batch", {{"db", "sqlite:nolt.db"}, {"statements", json::array()}}), refused);
    bridge->drain();  // a second drain has nothing left to do

    bridge->resume();
    // Mini reads without loading again, so resuming also restores the windows' connections. All
    // 200 queued writes are in the file.
    EXPECT_EQ(select("SELECT count(*) AS n FROM kv", json::array(), "mini"), json::parse(R"([{"n": 200}])"));
    exec(kSet, {"after", "v"});
    EXPECT_EQ(select("SELECT count(*) AS n FROM kv"), json::parse(R"([{"n": 201}])"));
}

}  // namespace

namespace {

class SqlDocumentTest : public SqlBridgeTest {
protected:
    // The fixture only names this folder; it is not created here, so a save has to make it.
    fs::path downloads = root / "Downloads";

    // Parts are written in order: a string is copied as it is, while an object names a stored
    // document and the depth at which to lay it out. The request goes to save_document, which
    // takes the target folder as a separate argument.
    InvokeReply save(json parts, const std::string& window = "main") {
        nolt::InvokeRequest req{window, "plugin:sql|save_document",
                                json{{"db", "sqlite:nolt.db"}, {"name", "nolt-export.json"}, {"parts", std::move(parts)}}, {}};
        auto promise = std::make_shared<std::promise<InvokeReply>>();
        auto future = promise->get_future();
        bridge->save_document(req, downloads, [promise](InvokeReply r) { promise->set_value(std::move(r)); });
        return future.get();
    }
    // Reads in binary mode so that the comparison is byte for byte. A missing file gives an empty
    // string.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// The texts and the stored documents laid out in between, read after the window's earlier writes.
TEST_F(SqlDocumentTest, WritesTheTextsWithTheStoredDocumentsLaidOut) {
    load();
    exec(kKv);
    exec(kSet, {"events", R"JSON([{"id":"i1","title":"周会"}])JSON"});
    exec(kSet, {"prefs", "{}"});
    // Depth 2 means the document sits two levels deep at two spaces each: the items of events
    // start at 6 spaces and its closing bracket returns to 4. An empty object stays on one line,
    // and a key with no stored document becomes null.
    auto reply = save({"{\n  \"data\": {\n    \"events\": ", {{"key", "events"}, {"depth", 2}}, ",\n    \"prefs\": ",
                       {{"key", "prefs"}, {"depth", 2}}, ",\n    \"gone\": ", {{"key", "gone"}, {"depth", 2}}, "\n  }\n}"});
    ASSERT_FALSE(reply.is_error()) << reply.value.dump();
    const std::string expected =
        "{\n  \"data\": {\n    \"events\": [\n      {\n        \"id\": \"i1\",\n        \"title\": \"周会\"\n      }\n    ],\n"
        "    \"prefs\": {},\n    \"gone\": null\n  }\n}";
    EXPECT_EQ(read(downloads / "nolt-export.json"), expected);
    // The size counts UTF-8 bytes, not characters: the two characters of the title take six.
    EXPECT_EQ(reply.value, json({{"path", (downloads / "nolt-export.json").string()}, {"bytes", expected.size()}}));
}

// A document the page would write otherwise, or one that is not text, is handed back by name and
// nothing is left in the download folder.
TEST_F(SqlDocumentTest, HandsBackADocumentItCannotLayOutExactly) {
    load();
    exec(kKv);
    exec(kSet, {"a", "[1]"});
    exec(kSet, {"b", "{\"x\": 1.0}"});
    // JavaScript writes the number 1.0 as 1, so the page's own output would differ from the stored
    // text. Document a could be laid out, yet the whole save is given up and only b is named.
    EXPECT_EQ(save({"[", {{"key", "a"}, {"depth", 1}}, ",", {{"key", "b"}, {"depth", 1}}, "]"}).value, json({{"fallback", "b"}}));
    exec("UPDATE kv SET value = CAST('[2]' AS BLOB) WHERE key = 'b'");
    // The bytes are valid JSON, but the column now holds a BLOB, and that alone is enough to hand
    // it back.
    EXPECT_EQ(save({{{"key", "b"}, {"depth", 0}}}).value, json({{"fallback", "b"}}));
    EXPECT_TRUE(!fs::exists(downloads) || fs::is_empty(downloads));

    // A negative depth is a bad request and gives an error, not a fallback.
    EXPECT_TRUE(save({{{"key", "a"}, {"depth", -1}}}).is_error());
    EXPECT_TRUE(save({{{"key", "a"}, {"depth", 1}}}, "mini").is_error());  // that window loaded no database
}

}  // namespace

namespace {

// A document kept a row per record is put together as the page puts it together: each record
// with its own list as its last field, an empty list where it has no rows.
TEST_F(SqlDocumentTest, PutsADocumentKeptAsRowsTogether) {
    load();
    exec(kKv);
    exec("CREATE TABLE chat_rows (list TEXT NOT NULL, seq INTEGER NOT NULL, id TEXT, body TEXT NOT NULL, PRIMARY KEY (list, seq))");
    const char* put = "INSERT INTO chat_rows (list, seq, id, body) VALUES ($1, $2, $3, $4)";
    // Rows go in with seq 1 ahead of seq 0, so the right order in the output can only come from
    // seq, not from the order of insertion.
    exec(put, {"sessions", 1, "s2", "{}"});
    exec(put, {"sessions", 0, "s1", R"JSON({"id":"s1","title":"周末"})JSON"});
    // A record's own list is stored under the parent list's name, a slash and the record's id,
    // here "sessions/s1".
    exec(put, {"sessions/s1", 1, "m2", R"JSON({"id":"m2"})JSON"});
    exec(put, {"sessions/s1", 0, "m1", R"JSON({"id":"m1","text":"爬山"})JSON"});
    const json rows = {{"table", "chat_rows"}, {"nested", "messages"}};
    // There are no rows and no kv document for "other", so it becomes null and not an empty list.
    auto reply = save({{{"key", "sessions"}, {"depth", 0}, {"rows", rows}}, "|", {{"key", "other"}, {"depth", 0}, {"rows", rows}}});
    ASSERT_FALSE(reply.is_error()) << reply.value.dump();
    // The second record shows that a body is written as stored: its id column says "s2", but its
    // body is {}, so only the added empty messages list appears.
    EXPECT_EQ(read(downloads / "nolt-export.json"),
              "[\n  {\n    \"id\": \"s1\",\n    \"title\": \"周末\",\n    \"messages\": [\n      {\n        \"id\": \"m1\",\n"
              "        \"text\": \"爬山\"\n      },\n      {\n        \"id\": \"m2\"\n      }\n    ]\n  },\n  {\n"
              "    \"messages\": []\n  }\n]|null");
    // A kv document of that key is newer than the rows and is the one written.
    exec(kSet, {"sessions", "[]"});
    // Removed so that the read below can only see what the second save wrote.
    fs::remove(downloads / "nolt-export.json");
    ASSERT_FALSE(save({{{"key", "sessions"}, {"depth", 0}, {"rows", rows}}}).is_error());
    EXPECT_EQ(read(downloads / "nolt-export.json"), "[]");
    // A table name cannot be bound like a value, so a name carrying extra SQL has to be refused
    // outright.
    EXPECT_TRUE(save({{{"key", "sessions"}, {"depth", 0}, {"rows", {{"table", "kv; DROP TABLE kv"}, {"nested", "m"}}}}}).is_error());
}

}  // namespace
