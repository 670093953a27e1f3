-- SPDX-License-Identifier: GPL-3.0-or-later
-- wrk: each request a search of the directory's page, the next of a list of queries in
-- turn: rare and common words, prefixes, accents, two and three words.
local queries = {
    "harbour", "harb", "tide", "lighthouse+ships", "caf%C3%A9", "CAFE", "north+sea+news",
    "feeds", "example", "river", "river+harbour", "quay+lamps", "m", "mo", "moon+tide",
    "weekly", "bench+1234", "number+299", "zzzz", "ships+news+weekly",
}

function init(args)
    count = 0
end

function request()
    count = count + 1
    return wrk.format("GET", "/?q=" .. queries[count % #queries + 1])
end
