// The helper functions a proxy auto-configuration script may call, defined before the script runs.
// Name lookups and the machine's address come from the host program (__qv.resolve, __qv.myIpAddress);
// the current time comes as broken-down fields (__qv.localTime, __qv.utcTime: year, month 0-11,
// day 1-31, weekday 0-6 from Sunday, hours, minutes, seconds), so that scripts see the program's clock.

function isPlainHostName(host) {
    return String(host).indexOf(".") < 0;
}

function dnsDomainIs(host, domain) {
    host = String(host).toLowerCase();
    domain = String(domain).toLowerCase();
    return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
}

function localHostOrDomainIs(host, hostdom) {
    host = String(host).toLowerCase();
    hostdom = String(hostdom).toLowerCase();
    if (host === hostdom) return true;
    return isPlainHostName(host) && hostdom.substring(0, host.length + 1) === host + ".";
}

function __qvIPv4(text) {
    var parts = String(text).split(".");
    if (parts.length !== 4) return null;
    var value = 0;
    for (var i = 0; i < 4; i++) {
        if (!/^[0-9]{1,3}$/.test(parts[i])) return null;
        var n = parseInt(parts[i], 10);
        if (n > 255) return null;
        value = value * 256 + n;
    }
    return value;
}

function dnsResolve(host) {
    host = String(host);
    if (__qvIPv4(host) !== null) return host;
    var address = __qv.resolve(host);
    return typeof address === "string" && address.length > 0 ? address : null;
}

function isResolvable(host) {
    return dnsResolve(host) !== null;
}

function myIpAddress() {
    return __qv.myIpAddress();
}

function isInNet(host, pattern, mask) {
    var address = dnsResolve(host);
    if (address === null) return false;
    var a = __qvIPv4(address), p = __qvIPv4(pattern), m = __qvIPv4(mask);
    if (a === null || p === null || m === null) return false;
    for (var i = 0; i < 4; i++) {
        var shift = Math.pow(256, 3 - i);
        var ab = Math.floor(a / shift) % 256, pb = Math.floor(p / shift) % 256, mb = Math.floor(m / shift) % 256;
        if ((ab & mb) !== (pb & mb)) return false;
    }
    return true;
}

function dnsDomainLevels(host) {
    return String(host).split(".").length - 1;
}

// "*" matches any run of characters, "?" one character; everything else matches itself.
function shExpMatch(text, pattern) {
    text = String(text);
    pattern = String(pattern);
    var t = 0, p = 0, starP = -1, starT = 0;
    while (t < text.length) {
        if (p < pattern.length && (pattern.charAt(p) === "?" || pattern.charAt(p) === text.charAt(t))) {
            t++;
            p++;
        } else if (p < pattern.length && pattern.charAt(p) === "*") {
            starP = p++;
            starT = t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.length && pattern.charAt(p) === "*") p++;
    return p === pattern.length;
}

// The arguments without a final "GMT", and the time fields that it selects.
function __qvTimeArguments(args) {
    var list = Array.prototype.slice.call(args);
    var gmt = list.length > 0 && String(list[list.length - 1]).toUpperCase() === "GMT";
    if (gmt) list.pop();
    return { list: list, now: gmt ? __qv.utcTime : __qv.localTime };
}

// Whether value lies from low to high inclusive, the range wrapping round when low is after high.
function __qvWithin(value, low, high) {
    return low <= high ? value >= low && value <= high : value >= low || value <= high;
}

var __qvDays = ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"];
var __qvMonths = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"];

function weekdayRange() {
    var a = __qvTimeArguments(arguments);
    var first = __qvDays.indexOf(String(a.list[0]).toUpperCase());
    var last = a.list.length > 1 ? __qvDays.indexOf(String(a.list[1]).toUpperCase()) : first;
    if (first < 0 || last < 0) return false;
    return __qvWithin(a.now[3], first, last);
}

// dateRange(day | month | year [, same kind]), (day, month, day, month), (month, year, month, year),
// (day, month, year, day, month, year); each bound compares only the fields it names.
function dateRange() {
    var a = __qvTimeArguments(arguments);
    var values = [];
    for (var i = 0; i < a.list.length; i++) {
        var v = a.list[i], month = __qvMonths.indexOf(String(v).toUpperCase());
        if (month >= 0) values.push({ kind: "month", value: month });
        else if (typeof v === "number" && v >= 1 && v <= 31) values.push({ kind: "day", value: v });
        else if (typeof v === "number" && v > 31) values.push({ kind: "year", value: v });
        else return false;
    }
    if (values.length === 0 || values.length > 6 || (values.length > 1 && values.length % 2 !== 0)) return false;
    var half = values.length === 1 ? 1 : values.length / 2;
    var low = values.slice(0, half), high = values.length === 1 ? low : values.slice(half);
    var weights = { year: 10000, month: 100, day: 1 };
    var fields = { year: a.now[0], month: a.now[1], day: a.now[2] };
    var lowKey = 0, highKey = 0, nowKey = 0;
    for (var j = 0; j < half; j++) {
        if (low[j].kind !== high[j].kind) return false;
        lowKey += low[j].value * weights[low[j].kind];
        highKey += high[j].value * weights[high[j].kind];
        nowKey += fields[low[j].kind] * weights[low[j].kind];
    }
    return __qvWithin(nowKey, lowKey, highKey);
}

// timeRange(hour), (hour1, hour2), (h1, m1, h2, m2), (h1, m1, s1, h2, m2, s2): from the first time
// up to, not including, the second.
function timeRange() {
    var a = __qvTimeArguments(arguments), n = a.list.length;
    for (var i = 0; i < n; i++) if (typeof a.list[i] !== "number") return false;
    var now = a.now[4] * 3600 + a.now[5] * 60 + a.now[6];
    if (n === 1) return a.now[4] === a.list[0];
    var start, end;
    if (n === 2) {
        if (a.list[0] === a.list[1]) return a.now[4] === a.list[0];
        start = a.list[0] * 3600;
        end = a.list[1] * 3600;
    } else if (n === 4) {
        start = a.list[0] * 3600 + a.list[1] * 60;
        end = a.list[2] * 3600 + a.list[3] * 60;
    } else if (n === 6) {
        start = a.list[0] * 3600 + a.list[1] * 60 + a.list[2];
        end = a.list[3] * 3600 + a.list[4] * 60 + a.list[5];
    } else {
        return false;
    }
    return start <= end ? now >= start && now < end : now >= start || now < end;
}
