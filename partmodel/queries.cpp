/*
 * Answers questions about the whole part by walking the entity records in order, filtering on
 * their state, value and chain words, and updates a group by the same walk. Boxes arise in two
 * ways: bsboxdim unites the stored boxes directly in the caller's array, while the other box
 * functions follow point chains and collect into one shared accumulator. That accumulator must be
 * reset before a new box and read before the next reset, so two boxes cannot be built at once. The
 * four parameters are kept twice, as work-zone text and as a database record, and reading them
 * compares the copies.
 */
#include "partmodel/queries.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "compute/fileio.hpp"
#include "compute/markers.hpp"
#include "partmodel/database.hpp"
#include "partmodel/database_impl.hpp"
#include "partmodel/transforms.hpp"
#include "platform/record.hpp"
#include "services/axes.hpp"
#include "services/field.hpp"
#include "services/zone.hpp"

namespace pm {

namespace {

namespace rec = plat::rec;

constexpr std::int32_t PARAMETER_RECORD = 32;  // work-zone numbered record
constexpr int PARAMETER_TEXT = 80;
constexpr std::int32_t PARAMETER_MARK = 100;   // fifth value of both forms
constexpr std::int32_t DEFAULT_P1 = 0, DEFAULT_P2 = 0, DEFAULT_P3 = 200, DEFAULT_P4 = 3000;
constexpr std::int32_t DIFFERS_HIGH = 100000;  // p1, p2 that disagree with the database
constexpr std::int32_t DIFFERS_LOW = 0;        // p3, p4 likewise
constexpr std::int32_t GROUP_DIVISOR = 1000;
constexpr std::int32_t FACE_GRID = 1;          // face type with an nu x nv grid

// The box accumulator.
float g_acc[BS_BOX_WORDS] = {BS_ACC_EMPTY_MIN, BS_ACC_EMPTY_MAX, BS_ACC_EMPTY_MIN,
                             BS_ACC_EMPTY_MAX, BS_ACC_EMPTY_MIN, BS_ACC_EMPTY_MAX};

// The record count of the header into count; the status of its read.
std::int32_t entity_count(std::int32_t& count) {
    float header[BS_WORDS] = {};
    std::int32_t st = 0;
    bsread(BS_HEADER, header, st);
    // A failed read gives a count of 0, so a walk over it would visit nothing.
    count = st == 0 ? detail::int_part(header[detail::H_COUNT]) : 0;
    return st;
}

// Calls visit(n, record) for each entity record in order, until visit gives
// false or a record cannot be read (whose status is then the result).
template <class Visit>
std::int32_t each_entity(std::int32_t count, Visit visit) {
    for (std::int32_t n = BS_FIRST_ENTITY; n <= count; ++n) {
        float record[BS_WORDS] = {};
        std::int32_t st = 0;
        bsread(n, record, st);
        if (st != 0) return st;
        if (!visit(n, record)) return 0;
        // With a count of 2147483647 the loop condition could never turn false and ++n would
        // overflow, so the walk ends here by hand.
        if (n == std::numeric_limits<std::int32_t>::max()) break;
    }
    return 0;
}

bool is_active(const float* record) { return detail::nint(record[detail::W_STATE]) == BS_STATE_ACTIVE; }
bool is_excluded(const float* record) { return detail::nint(record[detail::W_VALUE]) == BS_VALUE_EXCLUDED; }
bool has_visu(const float* record) { return record[detail::W_VISU] != 0.0f; }

// Works on (min, max) pairs. An empty box has its min above its max, so the first box merged in
// replaces both: 9999999 and -9999999 widened by 5 and 5 give 5 and 5. A NaN in other leaves the
// bound as it was, because the comparisons with it are false.
void widen(float* box, const float* other) {
    for (int i = 0; i < BS_BOX_WORDS; i += 2) {
        box[i] = std::min(box[i], other[i]);
        box[i + 1] = std::max(box[i + 1], other[i + 1]);
    }
}

// A record of a chain that is a point and not a pen-up marker.
bool is_point(float x, float z) { return x < cmp::SEPARATOR_THRESHOLD && z < cmp::SEPARATOR_THRESHOLD; }

// The marker test uses the raw x and z, before the change of axes, since a transformed marker
// could no longer be told from a coordinate. Note that y is not tested. The output starts as a
// copy of the input, so bsboxadd gets defined values whatever the call writes.
void add_point(std::int32_t slot, float x, float y, float z) {
    if (!is_point(x, z)) return;
    const float in[3] = {x, y, z};
    float out[3] = {x, y, z};
    int number = slot, st = 0;
    svc::wrepere_to_calc(number, in, out, st);
    bsboxadd(out[0], out[1], out[2]);
}

// Reads the records of a side file one after the other.
struct Cursor {
    void (*read)(std::int32_t, float&, float&, float&, std::int32_t&);
    // Number of the next record to read. It is 64 bits wide so that ++j after record 2147483647
    // does not overflow; next() then refuses the number before narrowing it.
    std::int64_t j;
    float x = 0, y = 0, z = 0;
    // The next record; false when it cannot be read.
    bool next() {
        if (j > std::numeric_limits<std::int32_t>::max()) return false;
        std::int32_t st = 0;
        read(static_cast<std::int32_t>(j), x, y, z, st);
        ++j;
        return st == 0;
    }
    // Widens the accumulator by count point records; false when one cannot
    // be read.
    bool points(std::int64_t count, std::int32_t slot) {
        // A count of 0 or less reads nothing and succeeds. A marker among the records uses up one
        // of the count although add_point drops it.
        for (std::int64_t i = 0; i < count; ++i) {
            if (!next()) return false;
            add_point(slot, x, y, z);
        }
        return true;
    }
};

// Common walk of the group setters: put writes one entity and reports through its status argument.
// The update mode is set before the first read, because the mode matters when the database is
// opened, and the saved mode is put back on both ways out.
template <class Put>
std::int32_t set_group(std::int32_t group, Put put) {
    const std::int32_t saved = detail::access_mode();
    bsmode(BS_MODE_UPDATE);
    std::int32_t count = 0;
    std::int32_t st = entity_count(count);
    if (st != 0) {
        bsmode(saved);
        return st;
    }
    std::int32_t failed = 0;
    st = each_entity(count, [&](std::int32_t n, const float* record) {
        // Integer division drops the last three digits, so code 7012 belongs to group 7 and code
        // 999 to group 0.
        if (detail::nint(record[detail::W_CODE]) / GROUP_DIVISOR != group) return true;
        put(n, failed);
        return failed == 0;
    });
    // Stopping the walk from the visitor makes each_entity return 0, so a failed put has to be
    // merged in here. The files are closed even after a failure, and a closing status counts only
    // when nothing failed earlier.
    if (st == 0) st = failed;
    bsclpart();
    std::int32_t closed = 0;
    bscldim(closed);
    if (st == 0) st = closed;
    bsmode(saved);
    return st;
}

void defaults(std::int32_t& p1, std::int32_t& p2, std::int32_t& p3, std::int32_t& p4) {
    p1 = DEFAULT_P1;
    p2 = DEFAULT_P2;
    p3 = DEFAULT_P3;
    p4 = DEFAULT_P4;
}

bool database_exists() {
    std::int32_t yes = 0;
    cmp::fexist("$KVXZONE/basepart.bas", yes);
    return yes != 0;
}

} // namespace

// Builds the union in the caller's array and leaves the shared accumulator alone, so it does not
// disturb a box being collected there.
void bsboxdim(std::int32_t mode, float* box) {
    for (int i = 0; i < BS_BOX_WORDS; i += 2) {
        box[i] = BS_DIM_EMPTY_MIN;
        box[i + 1] = BS_DIM_EMPTY_MAX;
    }
    std::int32_t count = 0;
    if (entity_count(count) != 0) return;
    each_entity(count, [&](std::int32_t n, const float* record) {
        if (!is_active(record) || !has_visu(record) || (mode == BS_SKIP_EXCLUDED && is_excluded(record))) return true;
        float stored[BS_BOX_WORDS] = {};
        std::int32_t st = 0;
        bsrddim(n, stored, st);
        // An entity whose stored box is unreadable or undefined is passed over and the walk goes
        // on, whereas an unreadable entity record ends it.
        if (st != 0 || std::fabs(stored[0]) > BS_BOX_UNDEFINED) return true;
        float moved[BS_BOX_WORDS];
        boxrep(stored, moved, svc::REPERE_CAD);
        widen(box, moved);
        return true;
    });
    bsclpart();
    std::int32_t st = 0;
    bscldim(st);
}

// Each qualifying value leaves low <= high, so low > high on return means that no entity
// qualified.
void bsrange7(float& low, float& high) {
    low = BS_RANGE_EMPTY_LOW;
    high = BS_RANGE_EMPTY_HIGH;
    std::int32_t st = 0;
    bsopface(st);
    std::int32_t count = 0;
    if (entity_count(count) != 0) return;
    each_entity(count, [&](std::int32_t, const float* record) {
        if (!is_active(record) || is_excluded(record) || !has_visu(record)) return true;
        low = std::min(low, record[detail::W_REAL]);
        high = std::max(high, record[detail::W_REAL]);
        return true;
    });
}

std::int32_t bssetgrp7(std::int32_t group, float value) {
    return set_group(group, [value](std::int32_t n, std::int32_t& st) { bsputf7(n, value, st); });
}
std::int32_t bssetgrpst(std::int32_t group, std::int32_t state) {
    return set_group(group, [state](std::int32_t n, std::int32_t& st) { bsputf3(n, state, st); });
}
std::int32_t bsgrpoff(std::int32_t group) { return bssetgrpst(group, BS_STATE_GROUP_OFF); }
std::int32_t bsgrpon(std::int32_t group) { return bssetgrpst(group, BS_STATE_ACTIVE); }

// Discards whatever the accumulator held. The caller's box is written on both ways out, so it is
// defined even when the header read fails.
void bsboxvis(std::int32_t mode, float* box) {
    std::int32_t st = 0;
    bsopface(st);
    bsboxini();
    std::int32_t count = 0;
    if (entity_count(count) != 0) {
        bsboxget(box);
        return;
    }
    each_entity(count, [&](std::int32_t n, const float* record) {
        // Takes the integer part where is_active rounds: a state of 1.4 passes both tests, 1.7
        // passes only this one and 0.6 only is_active.
        if (detail::int_part(record[detail::W_STATE]) != BS_STATE_ACTIVE || (mode == BS_SKIP_EXCLUDED && is_excluded(record)))
            return true;
        bsboxvisu(n, svc::REPERE_CAD);
        bsboxface(n, svc::REPERE_CAD);
        return true;
    });
    bsboxget(box);
    bsclose();
}

// The chain walkers never reset the accumulator, so a single reset here lets both widen the same
// box.
void bsboxent(std::int32_t n, float* box) {
    bsboxini();
    bsboxvisu(n, svc::REPERE_CAD);
    bsboxface(n, svc::REPERE_CAD);
    bsboxget(box);
}

void bsboxini() {
    for (int i = 0; i < BS_BOX_WORDS; i += 2) {
        g_acc[i] = BS_ACC_EMPTY_MIN;
        g_acc[i + 1] = BS_ACC_EMPTY_MAX;
    }
}

void bsboxadd(float x, float y, float z) {
    // A point is treated as a box without extent: (1, 2, 3) becomes {1, 1, 2, 2, 3, 3}.
    const float point[BS_BOX_WORDS] = {x, x, y, y, z, z};
    widen(g_acc, point);
}

void bsboxget(float* box) { std::copy(g_acc, g_acc + BS_BOX_WORDS, box); }

namespace {

// The cursor at the start of entity n's chain in a side file (opened first),
// from the entity's word; j = 0 when there is none.
Cursor chain_of(std::int32_t n, void (*open)(std::int32_t&), std::size_t word,
                void (*read)(std::int32_t, float&, float&, float&, std::int32_t&)) {
    std::int32_t st = 0;
    open(st);
    float record[BS_WORDS] = {};
    bsread(n, record, st);
    return Cursor{read, st == 0 ? detail::int_part(record[word]) : 0};
}

} // namespace

// Only the exact end marker or a failed read stops the loop. Pen-up separators go through
// add_point, which drops them, so the strokes after them still count.
void bsboxvisu(std::int32_t n, std::int32_t slot) {
    Cursor c = chain_of(n, bsopvisu, detail::W_VISU, bsrdvisu);
    if (c.j == 0) return;
    while (c.next() && !cmp::is_chain_end_exact(c.x)) add_point(slot, c.x, c.y, c.z);
}

void bsboxface(std::int32_t n, std::int32_t slot) {
    Cursor c = chain_of(n, bsopface, detail::W_FACE, bsrdface);
    if (c.j == 0) return;
    while (c.next()) {
        const std::int32_t type = detail::int_part(c.x);
        // The end test comes first so that nothing is read past the end of the list. The record
        // then fetched holds (nu, nv) for a grid and the first count for other types.
        if (type == detail::int_part(cmp::CHAIN_END) || !c.next()) return;
        if (type == FACE_GRID) {
            // The 64-bit type keeps the product from overflowing. A grid record (3, 2) leads to 6
            // point records; a size of 0 or less leads to none, and the next record is taken as a
            // type.
            const std::int64_t nu = detail::int_part(c.x), nv = detail::int_part(c.y);
            if (!c.points(nu > 0 && nv > 0 ? nu * nv : 0, slot)) return;
            continue;
        }
        // Count records, each followed by its points, until a count of 0.
        for (std::int32_t m = detail::int_part(c.x); m != 0; m = detail::int_part(c.x)) {
            // After m points, next() loads the following count record, which the loop step takes
            // from c.x. Counts 4, 3, 0 thus consume 7 points, and the cursor then stands before
            // the next type record.
            if (!c.points(m, slot) || !c.next()) return;
        }
    }
}

void bsgetprm(std::int32_t& p1, std::int32_t& p2, std::int32_t& p3, std::int32_t& p4) {
    char text[PARAMETER_TEXT];
    std::int32_t recno = 0;
    svc::wzone_get_code(recno, PARAMETER_RECORD, svc::Field(text));
    const bool exists = database_exists();
    float params[BS_WORDS] = {};
    std::int32_t st = 0;
    if (recno < 1) {
        if (exists) {
            bsread(BS_PARAMETERS, params, st);
            if (st == 0 && params[0] != 0.0f) {
                p3 = 0;
                p4 = 0;
                return;
            }
        }
        defaults(p1, p2, p3, p4);
        return;
    }
    const std::string_view value(text, sizeof text);
    std::int32_t fifth = 0;
    // The fifth value is only required to be there and is not compared. The shorter second attempt
    // reads p1 to p3 again from the start, so numbers left by a failed first attempt do not
    // matter. The text "1 2 300" fails the first, passes the second and gets p4 = 3000.
    if (rec::read_text_list(value, {p1, p2, p3, p4, fifth}, rec::Branch::Return) != rec::Result::Ok) {
        if (rec::read_text_list(value, {p1, p2, p3}, rec::Branch::Return) != rec::Result::Ok) {
            // Not even three numbers: the record holds nothing to take, so the
            // defaults stand in for it and are checked against the database
            // like values read.
            defaults(p1, p2, p3, p4);
        } else {
            p4 = DEFAULT_P4;
        }
    }
    if (!exists) {
        defaults(p1, p2, p3, p4);
        return;
    }
    bsread(BS_PARAMETERS, params, st);
    if (st != 0) return;
    // The comparison is made in float because bsputprm stores the words that way: 16777217 is
    // rounded to 16777216 on both sides and still matches. If the text gives 0, 0, 200, 3000 and
    // the database holds 2500 as its fourth word, only p4 changes, to 0.
    if (static_cast<float>(p1) != params[0]) p1 = DIFFERS_HIGH;
    if (static_cast<float>(p2) != params[1]) p2 = DIFFERS_HIGH;
    if (static_cast<float>(p3) != params[2]) p3 = DIFFERS_LOW;
    if (static_cast<float>(p4) != params[3]) p4 = DIFFERS_LOW;
}

std::int32_t bsputprm(std::int32_t p1, std::int32_t p2, std::int32_t p3, std::int32_t p4) {
    char text[PARAMETER_TEXT];
    rec::write_text(rec::Text(text), "(5i10)", {p1, p2, p3, p4, PARAMETER_MARK});
    // The get takes the first live record 32: a second put must land there
    // to be seen.
    char old[PARAMETER_TEXT];
    std::int32_t recno = 0;
    svc::wzone_get_code(recno, PARAMETER_RECORD, svc::Field(old));
    if (recno < 1) recno = 0;
    svc::wzone_put_code(recno, PARAMETER_RECORD, svc::Field(text));
    // The put hands back its outcome in recno, where a negative number is the failure status. The
    // database record is written even then, and the earlier status is the one returned.
    std::int32_t status = recno < 0 ? recno : 0;
    const float params[BS_WORDS] = {static_cast<float>(p1), static_cast<float>(p2), static_cast<float>(p3),
                                    static_cast<float>(p4), static_cast<float>(PARAMETER_MARK)};
    std::int32_t st = 0;
    bswrite(BS_PARAMETERS, params, st);
    if (status == 0) status = st;
    return status;
}

} // namespace pm
