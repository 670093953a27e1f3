-- SPDX-License-Identifier: GPL-3.0-or-later
-- wrk: a visit per request, each connection pausing the number of ms given after "--"
-- (default 0) before its next one, so a flood can be held to a rate.
local pause = 0

function init(args)
    if args[1] then
        pause = tonumber(args[1])
    end
end

function delay()
    return pause
end
