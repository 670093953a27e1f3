-- SPDX-License-Identifier: GPL-3.0-or-later
-- wrk: each request suggests a feed no other request suggests, and closes its connection as
-- the reader does; at the end, how many got 200.
local threads = {}

function setup(thread)
    thread:set("id", #threads + 1)
    table.insert(threads, thread)
end

function init(args)
    count = 0
    accepted = 0
    wrk.headers["Connection"] = "close"
end

function request()
    count = count + 1
    return wrk.format("GET", "/feedadd.php?T=BENCH%20FEED&D=&L=http%3A%2F%2Fbench.example%2F"
        .. id .. "%2F" .. count .. ".xml")
end

function response(status, headers, body)
    if status == 200 then
        accepted = accepted + 1
    end
end

function done(summary, latency, requests)
    local total = 0
    for _, thread in ipairs(threads) do
        total = total + thread:get("accepted")
    end
    io.write(string.format("accepted %d\n", total))
    io.write(string.format("p99 %.2f\n", latency:percentile(99) / 1000))
end
