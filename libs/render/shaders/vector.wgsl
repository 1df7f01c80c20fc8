// Vector map: chunk meshes (vs_main) and stamps (vs_stamp) in meters relative to the
// camera, with minimum stroke widths, roof lift, hatching, a fog-of-war mask and a layer
// brightness.

struct Camera {
    scale: vec4<f32>,      // xy: NDC per meter; z: meters per pixel; w: 1 for an sRGB target
    fog_rect: vec4<f32>,   // xy: mask minimum relative to the camera; zw: 1 / mask size
    fog_color: vec4<f32>,  // rgb: sRGB fog colour; w: strength
    volume: vec4<f32>,     // xy: lift per meter of height; z: lift cap in pixels; w: rotation
    tint: vec4<f32>,       // x: brightness
};

struct RunParams {
    origin: vec2<f32>,
    min_scale_per_px: f32,
    pad: f32,
    color: vec4<f32>,
};

@group(0) @binding(0) var<uniform> camera: Camera;
@group(0) @binding(1) var fog_mask: texture_2d<f32>;
@group(0) @binding(2) var fog_sampler: sampler;
@group(0) @binding(3) var<uniform> run: RunParams;

struct ChunkVertex {
    @location(0) position: vec2<f32>,
    @location(1) normal: vec2<f32>,
    @location(2) half_width: f32,
    @location(3) min_half_px: f32,
    @location(4) color: vec4<f32>,
    @location(5) origin: vec2<f32>,
    @location(6) hatch: f32,
    @location(7) height: f32,
};

struct StampVertex {
    @location(0) shape: vec2<f32>,
    @location(1) offset: vec2<f32>,
    @location(2) rot: u32,
    @location(3) scale: u32,
};

struct VertexOutput {
    @builtin(position) clip: vec4<f32>,
    @location(0) color: vec4<f32>,
    @location(1) world: vec2<f32>,
    @location(2) hatch: f32,
};

fn srgb_to_linear(c: vec3<f32>) -> vec3<f32> {
    let low = c / 12.92;
    let high = pow((c + vec3<f32>(0.055)) / 1.055, vec3<f32>(2.4));
    return select(high, low, c <= vec3<f32>(0.04045));
}

fn target_color(c: vec4<f32>) -> vec4<f32> {
    if (camera.scale.w > 0.5) {
        return vec4<f32>(srgb_to_linear(c.rgb), c.a);
    }
    return c;
}

fn project(world: vec2<f32>, lift: vec2<f32>) -> vec4<f32> {
    let rc = cos(camera.volume.w);
    let rs = sin(camera.volume.w);
    let view = vec2<f32>(world.x * rc - world.y * rs, world.x * rs + world.y * rc) + lift;
    return vec4<f32>(view * camera.scale.xy, 0.0, 1.0);
}

@vertex
fn vs_main(v: ChunkVertex) -> VertexOutput {
    let half = max(v.half_width, v.min_half_px * camera.scale.z);
    var lift = camera.volume.xy * v.height;
    let lift_px = length(lift) / camera.scale.z;
    if (lift_px > camera.volume.z) {
        lift = lift * (camera.volume.z / lift_px);
    }
    let world = v.origin + v.position + v.normal * half;
    var out: VertexOutput;
    out.clip = project(world, lift);
    out.color = target_color(v.color);
    out.world = world;
    out.hatch = v.hatch;
    return out;
}

@vertex
fn vs_stamp(v: StampVertex) -> VertexOutput {
    let cs = unpack2x16float(v.rot);
    let authored = unpack2x16float(v.scale).x;
    var scale = 0.0;
    if (authored > 0.0) {
        scale = max(authored, run.min_scale_per_px * camera.scale.z);
    }
    let local = vec2<f32>(v.shape.x * cs.x - v.shape.y * cs.y, v.shape.x * cs.y + v.shape.y * cs.x) * scale;
    let world = run.origin + v.offset + local;
    var out: VertexOutput;
    out.clip = project(world, vec2<f32>(0.0, 0.0));
    out.color = target_color(run.color);
    out.world = world;
    out.hatch = 0.0;
    return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    if (in.hatch > 0.0) {
        let d = in.clip.x + in.clip.y;
        if (fract(d / in.hatch) >= 0.5) {
            discard;
        }
    }
    var rgb = in.color.rgb;
    if (camera.fog_color.w > 0.0) {
        let uv = (in.world - camera.fog_rect.xy) * camera.fog_rect.zw;
        let known = textureSampleLevel(fog_mask, fog_sampler, uv, 0.0).r;
        var fog = camera.fog_color.rgb;
        if (camera.scale.w > 0.5) {
            fog = srgb_to_linear(fog);
        }
        rgb = mix(rgb, fog, (1.0 - known) * camera.fog_color.w);
    }
    return vec4<f32>(rgb * camera.tint.x, in.color.a);
}
