.pragma library

// The lists show text that comes from the engine, hosters and web services.
// A role that a row lacks reads as undefined and shows as nothing.
function text(value) {
    return value === undefined || value === null ? "" : String(value)
}

// Inside rich text such text is escaped, so that it stays text and never
// becomes markup or a link.
function escaped(value) {
    return text(value).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                      .replace(/"/g, "&quot;").replace(/'/g, "&#39;")
}

// A number role as a number; NaN when the row lacks it or holds no number, so
// that it equals nothing.
function number(value) {
    return value === undefined || value === null || value === "" ? NaN : Number(value)
}

// An id for a signal: the row's number, or -1 when it has none.
function id(value) {
    var n = number(value)
    return isNaN(n) ? -1 : Math.floor(n)
}
