@group(0) @binding(0) var<uniform> k__in: vec4<f32>;
@group(0) @binding(1) var t: texture_2d<f32>;
@group(0) @binding(2) var s: sampler;
fn fetch(tx: texture_2d<f32>, sm: sampler, uv: vec2<f32>) -> vec4<f32> { return textureSample(tx, sm, uv); }
@vertex fn vs() -> @invariant @builtin(position) vec4<f32> { return k__in; }
@fragment fn fs(@builtin(position) p: vec4<f32>) -> @location(0) vec4<f32> {
    let u = pack4x8snorm(k__in) ^ pack4xI8Clamp(vec4<i32>(p));
    let b = countOneBits(u) + firstLeadingBit(u) + extractBits(u, 3u, 5u) + reverseBits(u);
    return fetch(t, s, p.xy) * ldexp(dpdxFine(p.x), i32(b & 7u)) + unpack4x8snorm(u);
}
