// Just enough JSON to read what the reference tool prints with -j: objects, arrays,
// strings, numbers, true, false and null.
#ifndef TAZENDO_TESTS_EXIF_MINI_JSON_H
#define TAZENDO_TESTS_EXIF_MINI_JSON_H

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tz_exif_test {

// Parses JSON text by recursive descent into a tree in which each node's kind tells which member
// holds its value. Parse starts a cursor at 0 and hands it to Value, which calls itself for nested
// values and leaves the cursor just past what it read. A false result stops the whole parse and
// may leave the output partly filled. Text after the first complete value is not looked at.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0;
    std::string text;  // a string, or the literal of a number
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    // Gives null for a missing key and for a node that is not an object, whose map is empty. The
    // pointer refers into this node and lives no longer than it.
    const Json* Get(const std::string& key) const {
        auto it = fields.find(key);
        return it == fields.end() ? nullptr : &it->second;
    }

    static bool Parse(const std::string& s, Json* out) {
        size_t at = 0;
        return Value(s, &at, out);
    }

private:
    static void Space(const std::string& s, size_t* at) {
        while (*at < s.size() && (s[*at] == ' ' || s[*at] == '\n' || s[*at] == '\r' || s[*at] == '\t')) ++*at;
    }
    static bool Str(const std::string& s, size_t* at, std::string* out) {
        // At the end of the input the index equals the size, where a const string yields a zero
        // character, so this test fails cleanly.
        if (s[*at] != '"') return false;
        for (++*at; *at < s.size(); ++*at) {
            char c = s[*at];
            if (c == '"') {
                ++*at;
                return true;
            }
            if (c == '\\' && *at + 1 < s.size()) {
                char e = s[++*at];
                if (e == 'n') out->push_back('\n');
                else if (e == 't') out->push_back('\t');
                else if (e == 'u' && *at + 4 < s.size()) {
                    unsigned v = static_cast<unsigned>(std::strtoul(s.substr(*at + 1, 4).c_str(), nullptr, 16));
                    out->push_back(v < 0x80 ? static_cast<char>(v) : '?');
                    *at += 4;
                } else out->push_back(e);
            } else {
                out->push_back(c);
            }
        }
        return false;
    }
    static bool Value(const std::string& s, size_t* at, Json* out) {
        Space(s, at);
        if (*at >= s.size()) return false;
        char c = s[*at];
        if (c == '{') {
            out->kind = Object;
            ++*at;
            // Commas are skipped when present but not demanded. Input that ends early leaves the
            // loop through Str, which finds no quote.
            for (;;) {
                Space(s, at);
                if (*at < s.size() && s[*at] == '}') { ++*at; return true; }
                std::string key;
                if (!Str(s, at, &key)) return false;
                Space(s, at);
                if (*at >= s.size() || s[*at] != ':') return false;
                ++*at;
                if (!Value(s, at, &out->fields[key])) return false;
                Space(s, at);
                if (*at < s.size() && s[*at] == ',') ++*at;
            }
        }
        if (c == '[') {
            out->kind = Array;
            ++*at;
            for (;;) {
                Space(s, at);
                if (*at < s.size() && s[*at] == ']') { ++*at; return true; }
                // The element is added first and parsed in place; nested values grow their own
                // lists, so the reference stays valid.
                out->items.emplace_back();
                if (!Value(s, at, &out->items.back())) return false;
                Space(s, at);
                if (*at < s.size() && s[*at] == ',') ++*at;
            }
        }
        if (c == '"') {
            out->kind = String;
            return Str(s, at, &out->text);
        }
        if (s.compare(*at, 4, "true") == 0 || s.compare(*at, 5, "false") == 0 || s.compare(*at, 4, "null") == 0) {
            out->kind = s[*at] == 'n' ? Null : Bool;
            // A Bool keeps its value here as 1 or 0. The letter is tested before the cursor moves.
            out->number = s[*at] == 't';
            *at += s[*at] == 'f' ? 5 : 4;
            return true;
        }
        char* end = nullptr;
        out->number = std::strtod(s.c_str() + *at, &end);
        if (end == s.c_str() + *at) return false;
        out->kind = Number;
        // The literal keeps what the double loses: 0220 is 220 as a number but stays 0220 as text.
        out->text = s.substr(*at, end - (s.c_str() + *at));
        *at = end - s.c_str();
        return true;
    }
};

}  // namespace tz_exif_test

#endif
