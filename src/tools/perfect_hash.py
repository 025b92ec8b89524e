"""Perfect hash functions over byte strings, for the generators of lookup tables.

Each key is hashed twice with multiplicative hashes in unsigned 32-bit arithmetic (one from 0
with multiplier 257, one from 1 with multiplier 127), optionally after OR-ing 0x20 into every
byte (ASCII case folding, for keywords). Each hash, modulo the table size, names a vertex of
a graph in which every key is an edge. When that graph has no cycle, the table values can be
chosen so that the two entries of each key's edge add up to the key's index (modulo 2^16, as
the generated code adds them); the table size grows from 2n + 1 until the graph is acyclic.

The generated function returns the index of the only key that can be equal to its argument;
any other argument gives some index too, possibly one past the last key, so a caller always
checks the index against the key count and compares the stored key.
"""

import collections

MULTIPLIERS = ((257, 0), (127, 1))  # (multiplier, starting value) of the two hashes
MAX_KEYS = 0x10000  # indexes are 16-bit


class PerfectHashError(Exception):
    pass


def key_hashes(key, fold_case):
    values = []
    for multiplier, start in MULTIPLIERS:
        value = start
        for byte in key:
            if fold_case:
                byte |= 0x20
            value = (value * multiplier + byte) & 0xFFFFFFFF
        values.append(value)
    return values


def assign_table(hashes, size):
    """Table values for a graph of `size` vertices, or None when the graph has a cycle."""
    parent = list(range(size))

    def find(vertex):
        while parent[vertex] != vertex:
            parent[vertex] = parent[parent[vertex]]
            vertex = parent[vertex]
        return vertex

    neighbours = collections.defaultdict(list)
    for index, (first, second) in enumerate(hashes):
        u, v = first % size, second % size
        root_u, root_v = find(u), find(v)
        if root_u == root_v:  # also catches u == v and repeated edges
            return None
        parent[root_u] = root_v
        neighbours[u].append((v, index))
        neighbours[v].append((u, index))

    table = [None] * size
    for start in range(size):
        if table[start] is not None:
            continue
        table[start] = 0
        queue = collections.deque([start])
        while queue:
            u = queue.popleft()
            for v, index in neighbours[u]:
                if table[v] is None:
                    table[v] = (index - table[u]) & 0xFFFF
                    queue.append(v)
    return [value - 0x10000 if value >= 0x8000 else value for value in table]


def build_table(keys, fold_case=False):
    """The hash table (signed 16-bit values) for `keys`, a list of distinct byte strings."""
    if len(keys) > MAX_KEYS:
        raise PerfectHashError("%d keys; at most %d can be hashed" % (len(keys), MAX_KEYS))
    hashes = [key_hashes(key, fold_case) for key in keys]
    size = 2 * len(keys) + 1
    limit = 64 * len(keys) + 1024
    while size <= limit:
        table = assign_table(hashes, size)
        if table is not None:
            return table
        size += 1
    raise PerfectHashError("no perfect hash found up to a table of %d entries" % limit)


def c_function(name, table, fold_case=False, key_length=None, storage="static",
               result_type="int"):
    """Lines of C++ defining the hash function.

    With key_length None the function is `name(const void *key, size_t keylen)`; otherwise
    it is `name(const void *key)` over exactly key_length bytes.
    """
    size = len(table)
    parameters = "const void *key" if key_length is not None else "const void *key, size_t keylen"
    head = "%s\n%s(%s)" % (result_type, name, parameters)
    if storage:
        head = storage + " " + head
    lines = head.split("\n") + [
        "{",
        "    static const int16 table[%d] = {" % size,
    ]
    for row in range(0, size, 12):
        lines.append("        %s," % ", ".join(str(value) for value in table[row:row + 12]))
    lines += [
        "    };",
        "    const unsigned char *k = (const unsigned char *) key;",
        "    uint32 a = %d;" % MULTIPLIERS[0][1],
        "    uint32 b = %d;" % MULTIPLIERS[1][1],
        "",
    ]
    if key_length is None:
        lines.append("    while (keylen--) {")
    else:
        lines.append("    for (int i = 0; i < %d; i++) {" % key_length)
    lines += [
        "        const unsigned char c = *k++%s;" % (" | 0x20" if fold_case else ""),
        "",
        "        a = a * %d + c;" % MULTIPLIERS[0][0],
        "        b = b * %d + c;" % MULTIPLIERS[1][0],
        "    }",
        "    return (uint16) (table[a %% %d] + table[b %% %d]);" % (size, size),
        "}",
    ]
    return lines
