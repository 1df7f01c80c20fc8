// Lit 3D meshes: one sun with a shadow map, flat or hemisphere ambient, up to eight local
// lights, atlas texturing, alpha masking, emissive colour and distance fog. Specular is
// Blinn-Phong. Vertex colours arrive linear and are multiplied by the instance tint.

const MAX_LIGHTS3D: u32 = 8u;
const FLAG_LAMBERT: u32 = 1u;
const FLAG_DOUBLE_SIDED: u32 = 2u;
const FLAG_TEXTURED: u32 = 4u;
const FLAG_MASK: u32 = 8u;
const FLAG_WRAP: u32 = 16u;
const FLAG_FOG: u32 = 32u;
const FLAG_RECEIVE_SHADOW: u32 = 64u;
// The model matrix mirrors: the rasteriser's front face is the mesh's back face.
const FLAG_MIRRORED: u32 = 128u;

struct Light {
    pos_range: vec4<f32>,
    dir_kind: vec4<f32>,
    color_intensity: vec4<f32>,
    spot: vec4<f32>,
};

struct Camera {
    view_proj: mat4x4<f32>,
    sun: vec4<f32>,
    sun_color: vec4<f32>,
    ambient: vec4<f32>,
    eye: vec4<f32>,
    fog_color: vec4<f32>,
    fog_params: vec4<f32>,
    ambient_ground: vec4<f32>,
    light_counts: vec4<f32>,
    light_view_proj: mat4x4<f32>,
    shadow_params: vec4<f32>,
    lights: array<Light, MAX_LIGHTS3D>,
};

@group(0) @binding(0) var<uniform> camera: Camera;
@group(1) @binding(0) var atlas_tex: texture_2d<f32>;
@group(1) @binding(1) var atlas_sampler: sampler;
@group(2) @binding(0) var shadow_map: texture_depth_2d;
@group(2) @binding(1) var shadow_sampler: sampler_comparison;

struct VertexInput {
    @location(0) position: vec3<f32>,
    @location(1) normal: vec3<f32>,
    @location(2) color: vec4<f32>,
    @location(3) uv: vec2<f32>,
    @location(4) model0: vec4<f32>,
    @location(5) model1: vec4<f32>,
    @location(6) model2: vec4<f32>,
    @location(7) model3: vec4<f32>,
    @location(8) normal0: vec4<f32>,
    @location(9) normal1: vec4<f32>,
    @location(10) normal2: vec4<f32>,
    @location(11) normal3: vec4<f32>,
    @location(12) tint: vec4<f32>,
    @location(13) uv_rect: vec4<f32>,
    @location(14) emissive: vec4<f32>,
    @location(15) params: vec4<f32>,
};

struct VertexOutput {
    @builtin(position) clip: vec4<f32>,
    @location(0) normal: vec3<f32>,
    @location(1) color: vec4<f32>,
    @location(2) uv: vec2<f32>,
    @location(3) world_pos: vec3<f32>,
    @location(4) @interpolate(flat) flags: u32,
    @location(5) @interpolate(flat) uv_rect: vec4<f32>,
    @location(6) @interpolate(flat) emissive: vec4<f32>,
    @location(7) @interpolate(flat) params: vec4<f32>,
};

@vertex
fn vs_main(v: VertexInput) -> VertexOutput {
    let model = mat4x4<f32>(v.model0, v.model1, v.model2, v.model3);
    let normal_matrix = mat4x4<f32>(v.normal0, v.normal1, v.normal2, v.normal3);
    let world = model * vec4<f32>(v.position, 1.0);
    var out: VertexOutput;
    out.clip = camera.view_proj * world;
    out.world_pos = world.xyz;
    out.normal = (normal_matrix * vec4<f32>(v.normal, 0.0)).xyz;
    out.color = v.color * v.tint;
    out.uv = v.uv;
    out.flags = bitcast<u32>(v.params.w);
    out.uv_rect = v.uv_rect;
    out.emissive = v.emissive;
    out.params = v.params;
    return out;
}

fn shadow_factor(world_pos: vec3<f32>, n: vec3<f32>) -> f32 {
    let p = world_pos + n * camera.shadow_params.y;
    let clip = camera.light_view_proj * vec4<f32>(p, 1.0);
    if (clip.w <= 0.0) {
        return 1.0;
    }
    let ndc = clip.xyz / clip.w;
    let u = ndc.x * 0.5 + 0.5;
    let v = 0.5 - ndc.y * 0.5;
    if (u < 0.0 || u > 1.0 || v < 0.0 || v > 1.0 || ndc.z > 1.0) {
        return 1.0;
    }
    let reference = ndc.z - camera.shadow_params.x;
    let step = camera.shadow_params.z;
    var sum = 0.0;
    for (var j = -1; j <= 1; j++) {
        for (var i = -1; i <= 1; i++) {
            let offset = vec2<f32>(f32(i), f32(j)) * step;
            sum += textureSampleCompareLevel(shadow_map, shadow_sampler, vec2<f32>(u, v) + offset, reference);
        }
    }
    return sum / 9.0;
}

@fragment
fn fs_main(in: VertexOutput, @builtin(front_facing) front_facing: bool) -> @location(0) vec4<f32> {
    var base = in.color;
    if ((in.flags & FLAG_TEXTURED) != 0u) {
        var uv = clamp(in.uv, vec2<f32>(0.0), vec2<f32>(1.0));
        if ((in.flags & FLAG_WRAP) != 0u) {
            uv = fract(in.uv);
        }
        base = base * textureSample(atlas_tex, atlas_sampler, in.uv_rect.xy + uv * (in.uv_rect.zw - in.uv_rect.xy));
    }
    if ((in.flags & FLAG_MASK) != 0u && base.a < in.params.x) {
        discard;
    }
    var rgb = base.rgb;
    if ((in.flags & FLAG_LAMBERT) != 0u) {
        var n = normalize(in.normal);
        let mirrored = (in.flags & FLAG_MIRRORED) != 0u;
        if ((in.flags & FLAG_DOUBLE_SIDED) != 0u && front_facing == mirrored) {
            n = -n;
        }
        let v = normalize(camera.eye.xyz - in.world_pos);
        var ambient = camera.ambient.rgb;
        if (camera.ambient_ground.w > 0.5) {
            ambient = mix(camera.ambient_ground.rgb, camera.ambient.rgb, n.y * 0.5 + 0.5);
        }
        var shadow = 1.0;
        if (camera.shadow_params.w > 0.5 && (in.flags & FLAG_RECEIVE_SHADOW) != 0u) {
            shadow = shadow_factor(in.world_pos, n);
        }
        let l = normalize(-camera.sun.xyz);
        let diffuse = max(dot(n, l), 0.0) * camera.sun_color.rgb * camera.sun.w;
        rgb = base.rgb * (ambient + diffuse * shadow);
        let h = normalize(l + v);
        rgb += camera.sun_color.rgb * pow(max(dot(n, h), 0.0), in.params.y) * in.params.z * shadow;
        for (var i = 0u; i < u32(camera.light_counts.x) && i < MAX_LIGHTS3D; i++) {
            let light = camera.lights[i];
            let kind = u32(light.dir_kind.w);
            var ll = normalize(-light.dir_kind.xyz);
            var a = 1.0;
            if (kind == 0u || kind == 1u) {
                let d = light.pos_range.xyz - in.world_pos;
                let dist = length(d);
                if (dist >= light.pos_range.w) {
                    continue;
                }
                ll = d / max(dist, 1e-4);
                let x = dist / light.pos_range.w;
                let falloff = 1.0 - x * x * x * x;
                a = falloff * falloff;
                if (kind == 1u) {
                    let cone = (dot(-ll, normalize(light.dir_kind.xyz)) - light.spot.y) / max(light.spot.x - light.spot.y, 1e-4);
                    a = a * clamp(cone, 0.0, 1.0);
                }
            }
            let c = light.color_intensity.rgb * light.color_intensity.w * a;
            rgb += base.rgb * c * max(dot(n, ll), 0.0);
            rgb += c * pow(max(dot(n, normalize(ll + v)), 0.0), in.params.y) * in.params.z;
        }
    }
    rgb += in.emissive.rgb;
    if ((in.flags & FLAG_FOG) != 0u && camera.fog_params.w > 0.5) {
        let dist = distance(camera.eye.xyz, in.world_pos);
        var visibility: f32;
        if (camera.fog_params.z < 0.5) {
            visibility = clamp((camera.fog_params.y - dist) / max(camera.fog_params.y - camera.fog_params.x, 1e-4), 0.0, 1.0);
        } else {
            visibility = exp(-dist * camera.fog_params.x);
        }
        rgb = mix(camera.fog_color.rgb, rgb, visibility);
    }
    return vec4<f32>(rgb, base.a);
}
