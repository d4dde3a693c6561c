#include "thermostat/oid_catalogue.h"

#include <gtest/gtest.h>
#include "support/text_literal.h"

namespace dra {
namespace {

using dra::test::L;

// Every row: its value decodes with its own code and reads by the same path either way.
TEST(OidCatalogue, EachValueReadsByItsOwnRowAndCode) {
    for (std::int16_t code = 1; code <= 14; ++code) {
        const OidEntry* e = oid_entry(code);
        ASSERT_NE(e, nullptr) << code;
        EXPECT_EQ(decoder_code(e->value), code);
        EXPECT_EQ(&oid_entry(e->value), e);
        EXPECT_EQ(tstat_read_path(e->value, 2), tstat_read_path(code, 2)) << code;
    }
}

TEST(OidCatalogue, WritesGoOutAsTheThermostatTakesThem) {
    const struct {
        TstatOid value;
        std::int32_t new_value;
        const char* path;
    } cases[] = {
        {TstatOid::HvacMode, 1, "/pdp?OID4.1.1=1&submit=Submit"},
        {TstatOid::HvacMode, 4, "/pdp?OID4.1.1=4&submit=Submit"},
        {TstatOid::FanMode, 2, "/pdp?OID4.1.3=2&submit=Submit"},
        {TstatOid::FanMode, -1, "/pdp?OID4.1.3=-1&submit=Submit"},
        {TstatOid::CurrentCoolSetback, 780, "/pdp?OID4.1.6=780&submit=Submit"},
        {TstatOid::CurrentCoolSetback, -5, "/pdp?OID4.1.6=-5&submit=Submit"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(oid_entry(c.value).writable);
        EXPECT_EQ(tstat_write_path(c.value, c.new_value), L(c.path));
    }
    int writable = 0;
    for (std::int16_t code = 1; code <= 14; ++code) writable += oid_entry(code)->writable;
    EXPECT_EQ(writable, 3);
}

}  // namespace
}  // namespace dra
