// The text written while the run is in the background, kept in its order
// and written once the run is in the foreground; dropped where the run ends
// in the background, which ends without a word.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace peldra {

struct HeldItem {
    std::string Text;
    bool EndLine = false;
};

class HeldText {
public:
    void Keep(std::string_view text, bool end_line) { Items.push_back({std::string(text), end_line}); }
    bool Empty() const { return Items.empty(); }
    std::size_t Count() const { return Items.size(); }
    // Everything kept, to be written; nothing is kept afterwards.
    std::vector<HeldItem> Take() {
        std::vector<HeldItem> items = std::move(Items);
        Items.clear();
        return items;
    }
    void Drop() { Items.clear(); }

private:
    std::vector<HeldItem> Items;
};

}  // namespace peldra
