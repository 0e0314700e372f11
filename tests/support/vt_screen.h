// A small terminal for tests: it renders the bytes the console sends into
// a grid of cells and a cursor, the way a VT-style terminal with a scroll
// region, optional autowrap and a hideable cursor does. Anything it does
// not understand is recorded, so a test fails on a stray byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace peldra::test {

class VtScreen {
public:
    VtScreen(int width, int height)
        : width_(width), height_(height), cells_(static_cast<std::size_t>(width * height), " "),
          bottom_(height) {}

    // Fills row `row` (1-based) with `text` (ASCII), blank after it.
    void SetRow(int row, std::string_view text) {
        for (int column = 1; column <= width_; ++column)
            At(row, column) = column <= static_cast<int>(text.size()) ? std::string(1, text[column - 1]) : " ";
    }
    void PlaceCursor(int row, int column) {
        row_ = row;
        column_ = column;
    }

    void Feed(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size();) i = Step(bytes, i);
    }

    // The row as UTF-8, trailing blanks removed.
    std::string Row(int row) const {
        std::string text;
        for (int column = 1; column <= width_; ++column) text += cells_[Index(row, column)];
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    const std::string& CellAt(int row, int column) const { return cells_[Index(row, column)]; }
    int CursorRow() const { return row_; }
    int CursorColumn() const { return column_; }
    bool CursorVisible() const { return cursor_visible_; }
    bool Autowrap() const { return autowrap_; }
    int ScrollTop() const { return top_; }
    int ScrollBottom() const { return bottom_; }
    int Bells() const { return bells_; }
    const std::string& Unknown() const { return unknown_; }

private:
    std::size_t Index(int row, int column) const {
        return static_cast<std::size_t>((row - 1) * width_ + (column - 1));
    }
    std::string& At(int row, int column) { return cells_[Index(row, column)]; }

    void ScrollUp() {
        for (int row = top_; row < bottom_; ++row)
            for (int column = 1; column <= width_; ++column) At(row, column) = At(row + 1, column);
        for (int column = 1; column <= width_; ++column) At(bottom_, column).assign(1, ' ');
    }

    void LineFeed() {
        if (row_ == bottom_) {
            ScrollUp();
        } else if (row_ < height_) {
            ++row_;
        }
    }

    void Put(const std::string& glyph) {
        if (pending_wrap_) {
            pending_wrap_ = false;
            column_ = 1;
            LineFeed();
        }
        At(row_, column_) = glyph;
        if (column_ < width_) {
            ++column_;
        } else if (autowrap_) {
            pending_wrap_ = true;
        }
    }

    std::size_t Csi(std::string_view bytes, std::size_t i) {
        std::string params;
        while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';' || bytes[i] == '?'))
            params += bytes[i++];
        if (i >= bytes.size()) {
            unknown_ += "ESC[" + params;
            return i;
        }
        const char final = bytes[i++];
        std::vector<int> numbers;
        std::string digits;
        for (const char c : params + ";") {
            if (c == ';') {
                numbers.push_back(digits.empty() ? 0 : std::stoi(digits));
                digits.clear();
            } else if (c != '?') {
                digits += c;
            }
        }
        auto number = [&](std::size_t k, int fallback) {
            return k < numbers.size() && numbers[k] > 0 ? numbers[k] : fallback;
        };
        pending_wrap_ = false;
        if (final == 'H' && params.find('?') == std::string::npos) {
            row_ = std::clamp(number(0, 1), 1, height_);
            column_ = std::clamp(number(1, 1), 1, width_);
        } else if ((final == 'A' || final == 'B') && params.find('?') == std::string::npos) {
            // Within the scroll region it stops at its margins.
            const int top = row_ >= top_ ? top_ : 1;
            const int bottom = row_ <= bottom_ ? bottom_ : height_;
            row_ = std::clamp(row_ + (final == 'A' ? -number(0, 1) : number(0, 1)), top, bottom);
        } else if (final == 'G' && params.find('?') == std::string::npos) {
            column_ = std::clamp(number(0, 1), 1, width_);
        } else if (params == "2" && final == 'K') {
            for (int column = 1; column <= width_; ++column) At(row_, column) = " ";
        } else if (final == 'r') {
            top_ = number(0, 1);
            bottom_ = number(1, height_);
            row_ = 1;
            column_ = 1;
        } else if (params == "?25" && (final == 'l' || final == 'h')) {
            cursor_visible_ = final == 'h';
        } else if (params == "?7" && (final == 'l' || final == 'h')) {
            autowrap_ = final == 'h';
        } else if (params == "2" && final == 'J') {
            std::fill(cells_.begin(), cells_.end(), " ");
        } else {
            unknown_ += "ESC[" + params + final;
        }
        return i;
    }

    std::size_t Step(std::string_view bytes, std::size_t i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0x1B) {
            if (i + 1 < bytes.size() && bytes[i + 1] == '[') return Csi(bytes, i + 2);
            if (i + 1 < bytes.size() && bytes[i + 1] == '7') {
                saved_row_ = row_;
                saved_column_ = column_;
                return i + 2;
            }
            if (i + 1 < bytes.size() && bytes[i + 1] == '8') {
                row_ = saved_row_;
                column_ = saved_column_;
                pending_wrap_ = false;
                return i + 2;
            }
            unknown_ += "ESC";
            return i + 1;
        }
        if (byte == '\r') {
            column_ = 1;
            pending_wrap_ = false;
            return i + 1;
        }
        if (byte == '\n') {
            pending_wrap_ = false;
            LineFeed();
            return i + 1;
        }
        if (byte == '\a') {
            ++bells_;
            return i + 1;
        }
        if (byte < 0x20 || byte == 0x7F) {
            unknown_ += "^" + std::to_string(byte);
            return i + 1;
        }
        // One UTF-8 character.
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        length = std::min(length, bytes.size() - i);
        Put(std::string(bytes.substr(i, length)));
        return i + length;
    }

    int width_;
    int height_;
    std::vector<std::string> cells_;
    int row_ = 1;
    int column_ = 1;
    bool pending_wrap_ = false;
    bool autowrap_ = true;
    bool cursor_visible_ = true;
    int top_ = 1;
    int bottom_;
    int saved_row_ = 1;
    int saved_column_ = 1;
    int bells_ = 0;
    std::string unknown_;
};

}  // namespace peldra::test
