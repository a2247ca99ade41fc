/*
 * Builds JSON text by appending to one string. Every value, key or container opener first calls
 * Separate, which adds a comma before each element of an open container except its first and adds
 * none right after a key. Each Begin call must be paired with its End call.
 */
#include "cli/Json.h"

#include <cmath>
#include <cstdio>

#include "core/Json.h"

namespace corva::cli {

std::string JsonEscape(const std::string& s) { return JsonQuote(s); }

void JsonWriter::Separate() {
    // The value that follows a key shares its element, so it gets no comma and leaves the
    // container's first-element flag alone.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_ += ",";
        first_.back() = false;
    }
}

void JsonWriter::BeginObject() {
    Separate();
    out_ += "{";
    first_.push_back(true);
}
void JsonWriter::EndObject() {
    out_ += "}";
    first_.pop_back();
}
void JsonWriter::BeginArray() {
    Separate();
    out_ += "[";
    first_.push_back(true);
}
void JsonWriter::EndArray() {
    out_ += "]";
    first_.pop_back();
}
void JsonWriter::Key(const std::string& k) {
    Separate();
    out_ += JsonEscape(k) + ":";
    afterKey_ = true;
}
void JsonWriter::String(const std::string& s) {
    Separate();
    out_ += JsonEscape(s);
}
void JsonWriter::Int(int64_t v) {
    Separate();
    out_ += std::to_string(v);
}
void JsonWriter::Double(double v) {
    Separate();
    if (!std::isfinite(v)) {
        out_ += "null";
        return;
    }
    char buf[32];
    // Six significant digits: 0.1234567 becomes "0.123457" and 1e7 becomes "1e+07".
    std::snprintf(buf, sizeof buf, "%.6g", v);
    out_ += buf;
}
void JsonWriter::Bool(bool v) {
    Separate();
    out_ += v ? "true" : "false";
}
void JsonWriter::Null() {
    Separate();
    out_ += "null";
}

} // namespace corva::cli
