// A minimal JSON writer for the command line's machine-readable output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corva::cli {

class JsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(const std::string& k);
    void String(const std::string& s);
    void Int(int64_t v);
    void Double(double v);
    void Bool(bool v);
    void Null();
    const std::string& Text() const { return out_; }

private:
    void Separate();
    std::string out_;
    std::vector<bool> first_; // per open container: no element yet
    bool afterKey_ = false;
};

std::string JsonEscape(const std::string& s);

} // namespace corva::cli
