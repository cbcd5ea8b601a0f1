// What every table of cases shares: each row has a name, which names its
// test and stands for the row in GoogleTest's messages.
#pragma once

#include <ostream>
#include <string>

namespace table {

// Found for a row type by a `using table::operator<<;` beside it.
template <typename Row>
auto operator<<(std::ostream &os, const Row &row) -> decltype(os << row.name)
{
    return os << row.name;
}

// For INSTANTIATE_TEST_SUITE_P: each test is named after its row.
struct Name {
    template <typename Info> std::string operator()(const Info &info) const
    {
        return info.param.name;
    }
};

}  // namespace table
