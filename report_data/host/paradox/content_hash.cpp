#include "content_hash.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Four independent lanes of the well-known multiply-rotate round, so the
// processor works on them side by side; two differently mixed finals give
// 128 bits.
constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t prime3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t prime4 = 0x85EBCA77C2B2AE63ull;

constexpr std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

std::uint64_t round(std::uint64_t acc, std::uint64_t input) { return rotl(acc + input * prime2, 31) * prime1; }

std::uint64_t avalanche(std::uint64_t h)
{
    h ^= h >> 33;
    h *= prime2;
    h ^= h >> 29;
    h *= prime3;
    h ^= h >> 32;
    return h;
}

class Lanes
{
public:
    void add(const char *data, size_t size)
    {
        m_total += size;
        while (size > 0) {
            const size_t take = std::min(size, m_stripe.size() - m_filled);
            std::memcpy(m_stripe.data() + m_filled, data, take);
            m_filled += take;
            data += take;
            size -= take;
            if (m_filled == m_stripe.size()) {
                stripe(m_stripe.data());
                m_filled = 0;
            }
            // Whole stripes straight from the caller's buffer.
            while (m_filled == 0 && size >= 32) {
                stripe(data);
                data += 32;
                size -= 32;
            }
        }
    }
    QByteArray result()
    {
        std::memset(m_stripe.data() + m_filled, 0, m_stripe.size() - m_filled);
        stripe(m_stripe.data());
        const std::uint64_t a = avalanche(rotl(m_acc[0], 1) + rotl(m_acc[1], 7) + rotl(m_acc[2], 12)
                                          + rotl(m_acc[3], 18) + m_total * prime4);
        const std::uint64_t b = avalanche((m_acc[0] ^ rotl(m_acc[2], 29)) * prime3
                                          + (m_acc[1] ^ rotl(m_acc[3], 41)) * prime4 + (m_total ^ prime1));
        QByteArray out(16, Qt::Uninitialized);
        std::memcpy(out.data(), &a, 8);
        std::memcpy(out.data() + 8, &b, 8);
        return out;
    }

private:
    void stripe(const char *p)
    {
        for (int lane = 0; lane < 4; ++lane) {
            std::uint64_t v;
            std::memcpy(&v, p + 8 * lane, 8);
            m_acc[lane] = round(m_acc[lane], v);
        }
    }

    std::array<std::uint64_t, 4> m_acc{prime1 + prime2, prime2, 0, 0 - prime1};
    std::array<char, 32> m_stripe{};
    size_t m_filled = 0;
    std::uint64_t m_total = 0;
};

} // namespace

QByteArray contentHash(QIODevice &device, qint64 length)
{
    Lanes lanes;
    std::vector<char> buffer(1 << 20);
    for (qint64 left = length < 0 ? std::numeric_limits<qint64>::max() : length; left > 0;) {
        const qint64 got = device.read(buffer.data(), std::min(left, qint64(buffer.size())));
        if (got < 0)
            return {};
        if (got == 0)
            break;
        left -= got;
        lanes.add(buffer.data(), size_t(got));
    }
    return lanes.result();
}
