/*
 * Turns the user's lead-in points into plane points of the calculation system, and lists such
 * points behind a header that carries their count.
 */
#include "leadin.hpp"

#include <string>

#include "compute/program.hpp"
#include "input.hpp"
#include "partmodel/transforms.hpp"
#include "platform/record.hpp"
#include "services/axes.hpp"

namespace crv {

namespace rec = plat::rec;

bool read_lead_in_points(std::string_view name, std::vector<Pt>& points) {
    // Cleared before the open, so a false return leaves the list empty.
    points.clear();
    std::int32_t unit = -1;
    if (!cmp::open_if_present(name, cmp::FileForm::Text, unit)) return false;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    for (long record = 1; cmp::read_record(unit, cmp::FileForm::Text, {x, y, z}); ++record) {
        check_point(unit, record, x, y, z);
        float xc = 0.0f, yc = 0.0f, zc = 0.0f;
        // The transform takes all three coordinates, but only the resulting x and y are kept.
        pm::ptrep(x, y, z, xc, yc, zc, svc::REPERE_CAD);
        points.push_back({xc, yc});
    }
    rec::close(unit);
    return true;
}

void write_lead_in_points(std::int32_t unit, const std::vector<Pt>& points, std::int32_t isens, float rent) {
    const std::int32_t none = 0;
    rec::write_list(unit, {static_cast<std::int32_t>(points.size()), isens, none});
    for (const Pt& p : points) rec::write_list(unit, {p.x, p.y, rent});
}

}  // namespace crv
