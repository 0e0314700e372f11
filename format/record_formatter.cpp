#include "format/record_formatter.h"

namespace peldra {

std::string PadRecord(std::string_view text) {
    std::string record(text);
    record.resize(RecordWidth, ' ');
    return record;
}

}  // namespace peldra
