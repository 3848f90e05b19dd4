#include "partmodel/transforms.hpp"

#include <cmath>
#include <string>

#include "compute/fileio.hpp"
#include "compute/params.hpp"
#include "platform/record.hpp"
#include "services/axes.hpp"
#include "services/expand.hpp"
#include "services/field.hpp"
#include "services/status.hpp"

namespace pm {

namespace {

namespace rec = plat::rec;

// Records of a tool's .mul file that belong to its axis system; the view
// window follows them.
constexpr int MUL_AXIS_RECORDS = 9;

// Images of the z axis farther apart than this in x or y mean a tilted z.
constexpr float TILT_TOLERANCE = 0.001f;
constexpr float TILT_PROBE_Z = 10.0f;

struct ZoneTransform {
    bool active = false;
    // m[i][j]: component j of the image of axis i (record i + 2 of the file).
    float fwd[3][3] = {};
    float inv[3][3] = {};
};

ZoneTransform g_transform;

void apply(const float (&m)[3][3], float x, float y, float z, float& xo, float& yo, float& zo) {
    const float p[3] = {x, y, z};
    float r[3];
    for (int j = 0; j < 3; ++j) r[j] = m[0][j] * p[0] + m[1][j] * p[1] + m[2][j] * p[2];
    xo = r[0];
    yo = r[1];
    zo = r[2];
}

} // namespace

void ptrep(float x, float y, float z, float& xo, float& yo, float& zo, std::int32_t slot) {
    const float in[3] = {x, y, z};
    float out[3];
    int number = slot, status = 0;
    svc::wrepere_to_calc(number, in, out, status);
    xo = out[0];
    yo = out[1];
    zo = out[2];
}

void ptrepi(float x, float y, float z, float& xo, float& yo, float& zo, std::int32_t slot) {
    const float in[3] = {x, y, z};
    float out[3];
    int number = slot, status = 0;
    svc::wrepere_from_calc(number, in, out, status);
    xo = out[0];
    yo = out[1];
    zo = out[2];
}

void boxadd(float x, float y, float z, float* box) {
    const float p[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
        if (p[k] < box[2 * k]) box[2 * k] = p[k];
        if (p[k] > box[2 * k + 1]) box[2 * k + 1] = p[k];
    }
}

void boxrep(const float* box, float* boxo, std::int32_t slot) {
    const float b[6] = {box[0], box[1], box[2], box[3], box[4], box[5]};
    float x0, y0, z0, x1, y1, z1;
    ptrep(0.0f, 0.0f, 0.0f, x0, y0, z0, slot);
    ptrep(0.0f, 0.0f, TILT_PROBE_Z, x1, y1, z1, slot);
    const bool tilted = std::fabs(x1 - x0) > TILT_TOLERANCE || std::fabs(y1 - y0) > TILT_TOLERANCE;

    for (int k = 0; k < 3; ++k) {
        boxo[2 * k] = BOX_EMPTY_MIN;
        boxo[2 * k + 1] = BOX_EMPTY_MAX;
    }
    const float xmin = b[0], xmax = b[1], ymin = b[2], ymax = b[3], zmin = b[4], zmax = b[5];
    const float corners[8][3] = {
        {xmin, ymin, zmin}, {xmax, ymin, zmin}, {xmax, ymax, zmin}, {xmin, ymax, zmin},
        {xmin, ymin, zmax}, {xmax, ymin, zmax}, {xmax, ymax, zmax}, {xmin, ymax, zmax},
    };
    // Without a tilt, the top face moves like the bottom one: one top corner
    // gives the z range.
    const int used = tilted ? 8 : 5;
    for (int c = 0; c < used; ++c) {
        float x, y, z;
        ptrep(corners[c][0], corners[c][1], corners[c][2], x, y, z, slot);
        boxadd(x, y, z, boxo);
    }
}

void multvu(std::int32_t tool, float& x1, float& x2, float& y1, float& y2) {
    const std::int32_t unit = cmp::freunit();
    if (unit < 0) return;
    float scale = 1.0f;
    cmp::echelle(scale);
    char name[cmp::OPENSQ_NAME_LENGTH];
    svc::Field field(name);
    field.blank();
    cmp::nomout(tool, field, ".mul");
    std::int32_t ierr = 0;
    cmp::opensq(unit, field, 1, ierr);
    if (ierr != 0) return;

    std::string line;
    for (int k = 0; k < MUL_AXIS_RECORDS; ++k) {
        if (rec::read_line(unit, line, rec::Branch::Return) != rec::Result::Ok) {
            rec::close(unit);
            return;
        }
    }
    // A window whose second record is missing still has its x range in
    // internal units: each record read in full is scaled on its own.
    if (rec::read_list(unit, {x1, x2}, rec::Branch::Return) == rec::Result::Ok) {
        x1 *= scale;
        x2 *= scale;
        if (rec::read_list(unit, {y1, y2}, rec::Branch::Return) == rec::Result::Ok) {
            y1 *= scale;
            y2 *= scale;
        }
    }
    rec::close(unit);
}

void litran() {
    std::string expression = "$KVXZONE/transfrm.dat";
    char found[cmp::OPENSQ_NAME_LENGTH];
    svc::Field result(found);
    result.blank();
    int status = 0;
    svc::wfind_file(svc::field_of(expression), result, status);
    rec::OpenSpec spec;
    spec.status = rec::OpenStatus::Old;
    // A name cut to fit its field would open some other file.
    if (status == svc::ST_NO_FIT || status == svc::ST_TOO_LONG || result.view().empty() ||
        rec::open(LITRAN_UNIT, result.view(), spec) != rec::Result::Ok) {
        g_transform.active = false;
        return;
    }
    std::int32_t flag = 0;
    rec::read_list(LITRAN_UNIT, {flag});
    g_transform.active = flag == 1;
    if (g_transform.active) {
        for (auto& row : g_transform.fwd) rec::read_list(LITRAN_UNIT, {row[0], row[1], row[2]});
        for (auto& row : g_transform.inv) rec::read_list(LITRAN_UNIT, {row[0], row[1], row[2]});
    }
    rec::close(LITRAN_UNIT);
}

void trfwd(float x, float y, float z, float& xo, float& yo, float& zo) {
    if (g_transform.active) {
        apply(g_transform.fwd, x, y, z, xo, yo, zo);
    } else {
        xo = x;
        yo = y;
        zo = z;
    }
}

void trinv(float x, float y, float z, float& xo, float& yo, float& zo) {
    if (g_transform.active) {
        apply(g_transform.inv, x, y, z, xo, yo, zo);
    } else {
        xo = x;
        yo = y;
        zo = z;
    }
}

void troff() { g_transform.active = false; }

} // namespace pm
