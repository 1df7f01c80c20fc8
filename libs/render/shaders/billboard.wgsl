// Billboards: camera-facing quads from the sprite atlas, expanded from the vertex index;
// one 64-byte instance each.

struct Camera {
    view_proj: mat4x4<f32>,
    right: vec4<f32>,
    up: vec4<f32>,
    eye: vec4<f32>,
    misc: vec4<f32>,  // xy: NDC per pixel; z: world units per pixel; w: 1 for perspective
};

@group(0) @binding(0) var<uniform> camera: Camera;
@group(1) @binding(0) var atlas_tex: texture_2d<f32>;
@group(1) @binding(1) var atlas_sampler: sampler;

const FLAG_PIXELS: u32 = 1u;
const MODE_SCREEN: u32 = 0u;
const MODE_CYLINDRICAL: u32 = 1u;
const MODE_WORLDUP: u32 = 2u;

struct Instance {
    @location(0) pos: vec4<f32>,
    @location(1) dims: vec4<f32>,
    @location(2) tint: vec4<f32>,
    @location(3) uv_rect: vec4<f32>,
};

struct VertexOutput {
    @builtin(position) clip: vec4<f32>,
    @location(0) uv: vec2<f32>,
    @location(1) tint: vec4<f32>,
};

const CORNERS = array<vec2<f32>, 4>(vec2<f32>(0.0, 1.0), vec2<f32>(1.0, 1.0), vec2<f32>(1.0, 0.0), vec2<f32>(0.0, 0.0));
const INDICES = array<u32, 6>(0u, 1u, 2u, 0u, 2u, 3u);

@vertex
fn vs_main(@builtin(vertex_index) vertex_index: u32, inst: Instance) -> VertexOutput {
    let corner = CORNERS[INDICES[vertex_index]];
    let anchor = vec2<f32>(inst.pos.w, inst.dims.x);
    let flags = bitcast<u32>(inst.dims.w);
    let mode = (flags >> 1u) & 3u;
    let offset = corner - anchor;
    let pixels = (flags & FLAG_PIXELS) != 0u;
    var clip: vec4<f32>;
    if (mode == MODE_SCREEN && pixels) {
        clip = camera.view_proj * vec4<f32>(inst.pos.xyz, 1.0);
        clip = vec4<f32>(clip.xy + offset * inst.dims.yz * 2.0 * clip.w * camera.misc.xy, clip.zw);
    } else {
        var right = camera.right.xyz;
        var up = camera.up.xyz;
        if (mode == MODE_CYLINDRICAL || mode == MODE_WORLDUP) {
            let delta = inst.pos.xyz - camera.eye.xyz;
            let dist = length(delta);
            let side = cross(delta, vec3<f32>(0.0, 1.0, 0.0));
            let side_len = length(side);
            if (dist > 1e-4 && side_len > 1e-4) {
                let forward = delta / dist;
                right = side / side_len;
                if (mode == MODE_CYLINDRICAL) {
                    up = vec3<f32>(0.0, 1.0, 0.0);
                } else {
                    up = cross(right, forward);
                }
            }
        }
        var half = inst.dims.yz;
        if (pixels) {
            var d = 1.0;
            if (camera.misc.w > 0.5) {
                d = distance(camera.eye.xyz, inst.pos.xyz);
            }
            half = half * camera.misc.z * d;
        }
        let world = inst.pos.xyz + right * offset.x * 2.0 * half.x + up * offset.y * 2.0 * half.y;
        clip = camera.view_proj * vec4<f32>(world, 1.0);
    }
    var out: VertexOutput;
    out.clip = clip;
    out.uv = inst.uv_rect.xy + vec2<f32>(corner.x, 1.0 - corner.y) * (inst.uv_rect.zw - inst.uv_rect.xy);
    out.tint = inst.tint;
    return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    return in.tint * textureSample(atlas_tex, atlas_sampler, in.uv);
}
