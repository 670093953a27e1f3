-- SPDX-License-Identifier: GPL-3.0-or-later
-- wrk: each request asks for the list by the next of 20 host names in turn, as clients that
-- reach one directory by many names do; more names than any per-host cache would keep.
local hosts = {}
for i = 1, 20 do
    hosts[i] = "directory" .. i .. ".example"
end

function init(args)
    count = 0
end

function request()
    count = count + 1
    return wrk.format("GET", "/feedlist.xml", {Host = hosts[count % #hosts + 1]})
end
