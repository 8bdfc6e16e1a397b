"""The SQLite extension in Python's sqlite3 and in the sqlite3 shell: its
orders are keysort's, an index on the key serves ORDER BY, a stored key
needs no extension to be read, and what it cannot take is an SQL error.

    extension_test.py KEYSORT EXTENSION SOURCE_DIR

Exits 77 where this Python's sqlite3 cannot load extensions or the
sqlite3 shell is missing, unless CI is set."""
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import tempfile

keysort, extension, source = sys.argv[1:4]
extension = os.path.splitext(extension)[0]  # as .load and load_extension take it


def skip(why):
    print("skipped: " + why)
    sys.exit(1 if os.environ.get("CI") else 77)


if not hasattr(sqlite3.Connection, "enable_load_extension"):
    skip("this Python's sqlite3 cannot load extensions")
if not shutil.which("sqlite3"):
    skip("the sqlite3 shell is not installed")


def without_returns(lines):
    """The lines as keysort writes them: its carriage returns dropped."""
    return [line.replace(b"\r", b"") for line in lines]


def sorted_by_keysort(lines, options):
    """The lines as keysort -o - orders them, with `options`."""
    text = b"".join(line + b"\n" for line in lines)
    out = subprocess.run([keysort, *options, "-o", "-", "-"], input=text,
                         capture_output=True, check=True).stdout
    return out.split(b"\n")[:-1]


def connect(path=":memory:"):
    db = sqlite3.connect(path)
    db.enable_load_extension(True)
    db.load_extension(extension)
    db.enable_load_extension(False)
    return db


def headwords(name):
    with open(os.path.join(source, "examples", name), "rb") as f:
        return f.read().split(b"\n")[:-1]


def random_lines(rng, pieces, count):
    return [b"".join(rng.choice(pieces) for _ in range(rng.randrange(5)))
            for _ in range(count)]


rng = random.Random(45)
utf8_pieces = [p.encode() for p in ["а", "Б", "ё", "ґ", "a", "B", "_", " ", "=x", "[y"]]
koi8_pieces = [b"\xc1", b"\xe2", b"\xa3", b"a", b"B", b"_", b" ", b"=x", b"[y", b"\0"]
utf8 = headwords("headwords.utf8.txt") + random_lines(rng, utf8_pieces, 300)
koi8 = headwords("headwords.txt") + random_lines(rng, koi8_pieces, 300)

# Each order: by the key function and by the collation, ties in rowid order.
db = connect()
db.execute("CREATE TABLE entries (h TEXT)")
db.executemany("INSERT INTO entries VALUES (?)", [(l.decode(),) for l in utf8])
for query, options in [
        ("SELECT h FROM entries ORDER BY keysort_key(h, 'utf8'), rowid", ["--utf8"]),
        ("SELECT h FROM entries ORDER BY h COLLATE KEYSORT_UTF8, rowid", ["--utf8"]),
        ("SELECT h FROM entries ORDER BY keysort_key(h, 'utf8', 'uk'), rowid",
         ["--utf8", "--alphabet=uk"])]:
    got = [row[0].encode() for row in db.execute(query)]
    assert without_returns(got) == sorted_by_keysort(utf8, options), query
db.execute("CREATE TABLE raw (h BLOB)")
db.executemany("INSERT INTO raw VALUES (?)", [(l,) for l in koi8])
got = [row[0] for row in db.execute("SELECT h FROM raw ORDER BY keysort_key(h), rowid")]
assert without_returns(got) == sorted_by_keysort(koi8, []), "KOI8-R by key"
got = [row[0] for row in db.execute(
    "SELECT h FROM raw ORDER BY keysort_key(h, 'bytes', 'ru-yo'), rowid")]
assert without_returns(got) == sorted_by_keysort(koi8, ["--alphabet=ru-yo"]), \
    "KOI8-R, ru-yo"

# An index on the key serves the ORDER BY: no sort of its own.
db.execute("CREATE INDEX entries_by_key ON entries (keysort_key(h, 'utf8'))")
plan = " ".join(row[3] for row in db.execute(
    "EXPLAIN QUERY PLAN SELECT h FROM entries ORDER BY keysort_key(h, 'utf8')"))
assert "USING INDEX entries_by_key" in plan and "TEMP B-TREE" not in plan, plan

# What it cannot take is an SQL error.
for call, message in [
        ("keysort_key(1)", "keys TEXT or a BLOB, not a number"),
        ("keysort_key(1.5)", "keys TEXT or a BLOB, not a number"),
        ("keysort_key('a', 'words')", "unknown mode: words (bytes or utf8)"),
        ("keysort_key('a', NULL)", "unknown mode: NULL (bytes or utf8)"),
        ("keysort_key('a', 'utf8', '/etc/passwd')", "unknown alphabet: /etc/passwd"),
        ("keysort_key('a', 'utf8', 'xx')", "unknown alphabet: xx")]:
    try:
        db.execute("SELECT " + call).fetchall()
    except sqlite3.OperationalError as e:
        assert "keysort_key(): " + message in str(e), (call, str(e))
    else:
        raise AssertionError(call + " raised no error")
assert db.execute("SELECT keysort_key(NULL)").fetchone()[0] is None
assert db.execute("SELECT keysort_key('')").fetchone()[0] == b""

work = tempfile.mkdtemp()
try:
    # A stored key in a column of its own, in BINARY order, and a
    # generated one: the database opens and orders without the extension.
    path = os.path.join(work, "dict.db")
    db = connect(path)
    db.executescript("""
        CREATE TABLE entries (h TEXT, key BLOB);
        CREATE INDEX entries_by_key ON entries (key);
        CREATE TABLE generated (h TEXT,
            key BLOB GENERATED ALWAYS AS (keysort_key(h, 'utf8')) STORED);
    """)
    db.executemany("INSERT INTO entries VALUES (?, keysort_key(?, 'utf8'))",
                   [(l.decode(), l.decode()) for l in utf8])
    db.executemany("INSERT INTO generated (h) VALUES (?)", [(l.decode(),) for l in utf8])
    db.commit()
    db.close()
    plain = sqlite3.connect(path)
    assert plain.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
    expected = sorted_by_keysort(utf8, ["--utf8"])
    for table in ["entries", "generated"]:
        got = [r[0].encode() for r in plain.execute(
            "SELECT h FROM %s ORDER BY key, rowid" % table)]
        assert without_returns(got) == expected, table
    # A prefix search on the key: the lines whose key starts with б's.
    prefix = connect().execute("SELECT keysort_key('б', 'utf8')").fetchone()[0]
    upper = prefix[:-1] + bytes([prefix[-1] + 1])
    got = [r[0] for r in plain.execute(
        "SELECT h FROM entries WHERE key >= ? AND key < ? ORDER BY key, rowid",
        (prefix, upper))]
    assert got and all(h.lower().startswith("б") for h in got), got
    plain.close()

    # The sqlite3 shell loads it with .load, and orders the same.
    lines = os.path.join(work, "lines.sql")
    with open(lines, "w") as f:
        f.write(".load %s\nCREATE TABLE e (h TEXT);\n" % extension)
        for line in utf8:
            f.write("INSERT INTO e VALUES ('%s');\n" % line.decode().replace("'", "''"))
        f.write("SELECT h FROM e ORDER BY keysort_key(h, 'utf8'), rowid;\n")
    shell = subprocess.run(["sqlite3", "-batch", ":memory:"], stdin=open(lines),
                           capture_output=True, check=True).stdout
    assert without_returns(shell.split(b"\n")[:-1]) == expected, "sqlite3 shell"
    failed = subprocess.run(["sqlite3", "-batch", ":memory:", ".load " + extension,
                             "SELECT keysort_key(1);"], capture_output=True)
    assert failed.returncode != 0 and b"not a number" in failed.stderr, failed
finally:
    shutil.rmtree(work)
print("the extension orders as keysort does, in Python and in the shell")
