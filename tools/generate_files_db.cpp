// Build tool: writes the engine's empty database, the template that the program
// copies into its data folder before the first start of the engine.
//
//     generate_files_db <output file> <file holding the default engine password>
//
// The database holds the engine's schema and its one user, whose password column
// carries the engine's salted digest of the default password: five decimal digits
// of salt followed by the lower-case hex SHA-1 of salt and password.

#include <openssl/sha.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

// Builds a fresh SQLite file from a fixed schema, adds one user with a salted digest, and renames
// the finished file into place. main reads the password and picks a temporary name; writeDatabase
// runs schema, insert and VACUUM on one connection. Order matters in the script: page size and
// encoding must be set before the first table, and sqlite_sequence exists only after an
// AUTOINCREMENT table. In pstats the LEFT JOIN keeps packages without links, and IFNULL turns
// their empty sums into 0.
const char* const schema = R"sql(
PRAGMA page_size = 1024;
PRAGMA encoding = 'UTF-8';
BEGIN;
CREATE TABLE "packages" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "name" TEXT NOT NULL,
    "folder" TEXT,
    "password" TEXT DEFAULT '',
    "site" TEXT DEFAULT '',
    "queue" INTEGER DEFAULT 0 NOT NULL,
    "packageorder" INTEGER DEFAULT 0 NOT NULL
);
CREATE TABLE "links" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "url" TEXT NOT NULL,
    "name" TEXT,
    "size" INTEGER DEFAULT 0 NOT NULL,
    "status" INTEGER DEFAULT 3 NOT NULL,
    "plugin" TEXT DEFAULT 'BasePlugin' NOT NULL,
    "error" TEXT DEFAULT '',
    "linkorder" INTEGER DEFAULT 0 NOT NULL,
    "package" INTEGER DEFAULT 0 NOT NULL,
    FOREIGN KEY("package") REFERENCES packages("id")
);
CREATE INDEX "pIdIndex" ON "links"("package");
CREATE TABLE "storage" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "identifier" TEXT NOT NULL,
    "key" TEXT NOT NULL,
    "value" TEXT DEFAULT ''
);
CREATE TABLE "users" (
    "id" INTEGER PRIMARY KEY AUTOINCREMENT,
    "name" TEXT NOT NULL,
    "email" TEXT DEFAULT '' NOT NULL,
    "password" TEXT NOT NULL,
    "role" INTEGER DEFAULT 0 NOT NULL,
    "permission" INTEGER DEFAULT 0 NOT NULL,
    "template" TEXT DEFAULT 'default' NOT NULL
);
CREATE VIEW "pstats" AS
    SELECT packages.id AS id,
           IFNULL(SUM(links.size), 0) AS sizetotal,
           COUNT(links.id) AS linkstotal,
           IFNULL(SUM(links.status IN (0, 4, 13)), 0) AS linksdone,
           IFNULL(SUM(CASE WHEN links.status IN (0, 4, 13) THEN links.size ELSE 0 END), 0) AS sizedone
    FROM packages LEFT JOIN links ON links.package = packages.id
    GROUP BY packages.id;
INSERT INTO sqlite_sequence (name, seq) VALUES ('packages', 0), ('links', 0);
COMMIT;
)sql";

// The salt leads both the hashed text and the result, so a checker can cut off the first five
// characters and repeat the digest. The result has 45 characters, 5 of salt and 40 of hex.
std::string saltedDigest(const std::string& password)
{
    std::random_device random;
    char salt[6];
    // Padding keeps the salt at five digits: 42 becomes "00042".
    std::snprintf(salt, sizeof salt, "%05u", static_cast<unsigned>(random() % 100000));
    const std::string salted = salt + password;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(salted.data()), salted.size(), digest);
    std::string result = salt;
    for (unsigned char byte : digest) {
        char hex[3];
        // Without the padding a byte of 10 would give "a" instead of "0a", and the digest would
        // lose its fixed length.
        std::snprintf(hex, sizeof hex, "%02x", byte);
        result += hex;
    }
    return result;
}

// Closes the connection, so callers must not use db afterwards. The message belongs to the
// connection and has to be read first. A null db means SQLite could not allocate a handle; closing
// null does nothing.
bool fail(sqlite3* db, const char* what)
{
    std::fprintf(stderr, "generate_files_db: %s: %s\n", what, db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return false;
}

bool addUser(sqlite3* db, const std::string& digest)
{
    sqlite3_stmt* statement = nullptr;
    const char* sql = "INSERT INTO users (id, name, email, password, role, permission, template) "
                      "VALUES (1, 'Vesperfly', '', ?, 0, 0, 'default')";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_text(statement, 1, digest.data(), static_cast<int>(digest.size()), SQLITE_TRANSIENT);
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    // Finalizing stands before the && so that it also runs after a failed step; a leftover
    // statement would keep sqlite3_close from closing the connection.
    return sqlite3_finalize(statement) == SQLITE_OK && done;
}

bool writeDatabase(const std::string& path, const std::string& password)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return fail(db, "cannot create the database");
    if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(db, "cannot create the schema");
    if (!addUser(db, saltedDigest(password)))
        return fail(db, "cannot add the engine user");
    // VACUUM cannot run inside a transaction: the script has committed by now, and the insert
    // commits by itself.
    if (sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(db, "cannot compact the database");
    return sqlite3_close(db) == SQLITE_OK;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: generate_files_db <output file> <password file>\n");
        return 2;
    }
    std::ifstream passwordFile(argv[2], std::ios::binary);
    if (!passwordFile) {
        std::fprintf(stderr, "generate_files_db: cannot read %s\n", argv[2]);
        return 1;
    }
    // The bytes are taken as they are, so a line end at the end of the file becomes part of the
    // password. The extra parentheses keep this from being read as a function declaration.
    const std::string password((std::istreambuf_iterator<char>(passwordFile)),
                               std::istreambuf_iterator<char>());
    if (password.empty()) {
        std::fprintf(stderr, "generate_files_db: the default engine password is empty\n");
        return 1;
    }
    // Parallel builds may run this rule more than once at a time: each run writes a
    // file of its own and moves it into place whole.
    const std::string output = argv[1];
    // Staying beside the output keeps the rename within one directory.
    const std::string partial = output + ".partial-" + std::to_string(std::random_device()());
    // A leftover file of this name could already hold the tables, and CREATE TABLE would then
    // fail.
    std::remove(partial.c_str());
    if (!writeDatabase(partial, password) || std::rename(partial.c_str(), output.c_str()) != 0) {
        std::remove(partial.c_str());
        std::fprintf(stderr, "generate_files_db: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
