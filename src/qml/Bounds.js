.pragma library

// A regular expression for the whole numbers from min to max (0 <= min <=
// max), leading zeros allowed. A text validator with it takes every text
// that is such a number or can still become one, and refuses the rest, so a
// keystroke that would take the value above max never lands.
function pattern(min, max) {
    var low = String(min), high = String(max)
    var parts = []
    for (var length = low.length; length <= high.length; ++length) {
        var from = length === low.length ? low : "1" + "0".repeat(length - 1)
        var to = length === high.length ? high : "9".repeat(length)
        parts.push(sameLength(from, to))
    }
    return "0*(?:" + parts.join("|") + ")"
}

// The numbers from low to high, written with the same number of digits.
function sameLength(low, high) {
    if (low === high)
        return low
    if (low.length === 1)
        return "[" + low + "-" + high + "]"
    if (low[0] === high[0])
        return low[0] + "(?:" + sameLength(low.slice(1), high.slice(1)) + ")"

    var restLength = low.length - 1
    var lowRest = low.slice(1), highRest = high.slice(1)
    var zeros = "0".repeat(restLength), nines = "9".repeat(restLength)
    var first = Number(low[0]), last = Number(high[0])
    var parts = []
    if (lowRest !== zeros) {
        parts.push(low[0] + "(?:" + sameLength(lowRest, nines) + ")")
        ++first
    }
    if (highRest !== nines)
        --last
    if (first <= last)
        parts.push("[" + first + "-" + last + "][0-9]{" + restLength + "}")
    if (highRest !== nines)
        parts.push(high[0] + "(?:" + sameLength(zeros, highRest) + ")")
    return parts.join("|")
}
