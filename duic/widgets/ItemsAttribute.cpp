/*
 * Splits a ';'-separated UTF-8 attribute value into UTF-16 items through one shared walker; the
 * two splitters differ only in which empty pieces they keep.
 */
#include "duic/widgets/ItemsAttribute.h"

#include "duic/core/Parse.h"

namespace duic {

namespace {

// Each piece in order, and whether a ';' followed it.
template <class Fn> void ForEachPiece(std::string_view value, Fn fn) {
    // Each pass hands over the piece before the next ';' and drops it with the ';', so "a;" ends
    // with a call for the empty tail marked not closed.
    for (;;) {
        const size_t semi = value.find(';');
        if (semi == std::string_view::npos) {
            fn(value, false);
            return;
        }
        fn(value.substr(0, semi), true);
        value.remove_prefix(semi + 1);
    }
}

} // namespace

std::vector<std::u16string> SplitListItems(std::string_view value) {
    std::vector<std::u16string> items;
    ForEachPiece(value, [&](std::string_view piece, bool closed) {
        if (closed || !piece.empty()) items.push_back(DecodeUtf8(piece));
    });
    return items;
}

std::vector<std::u16string> SplitSegmentItems(std::string_view value) {
    std::vector<std::u16string> items;
    ForEachPiece(value, [&](std::string_view piece, bool) {
        if (!piece.empty()) items.push_back(DecodeUtf8(piece));
    });
    return items;
}

} // namespace duic
