#!/usr/bin/env python3
# Makes the Windows build's images from the art in window/art (drawn by draw_art): the picture
# as a 24-bit BMP, which a Win32 static control shows as it is, and the icon with 16 to 256 px
# images (the small ones as 32-bit DIBs scaled down by whole factors, the large ones the PNGs),
# and the installer's welcome and finish pages' bitmap: the icon on the picture's own ground.
# Run from the top of the tree when the art changes; what it writes is kept in the tree.
import zlib, struct
def read_png(path):
    data=open(path,'rb').read()
    pos=8; idat=b''
    while pos<len(data):
        n,=struct.unpack('>I',data[pos:pos+4]); t=data[pos+4:pos+8]; c=data[pos+8:pos+8+n]; pos+=12+n
        if t==b'IHDR':
            w,h,depth,ctype,comp,filt,inter=struct.unpack('>IIBBBBB',c); assert depth==8 and inter==0
            bpp={2:3,6:4}[ctype]
        elif t==b'IDAT': idat+=c
    raw=zlib.decompress(idat); stride=w*bpp; rows=[]; prev=bytearray(stride); i=0
    for y in range(h):
        f=raw[i]; i+=1; line=bytearray(raw[i:i+stride]); i+=stride
        for x in range(stride):
            a=line[x-bpp] if x>=bpp else 0; b=prev[x]; cc=prev[x-bpp] if x>=bpp else 0
            if f==1: line[x]=(line[x]+a)&255
            elif f==2: line[x]=(line[x]+b)&255
            elif f==3: line[x]=(line[x]+(a+b)//2)&255
            elif f==4:
                p_=a+b-cc; pa=abs(p_-a); pb=abs(p_-b); pc=abs(p_-cc)
                pr=a if pa<=pb and pa<=pc else (b if pb<=pc else cc)
                line[x]=(line[x]+pr)&255
        rows.append(line); prev=line
    return [[tuple(r[x*bpp:(x+1)*bpp]) + ((255,) if bpp==3 else ()) for x in range(w)] for r in rows]
def scaled(px,f):
    n=len(px)//f; out=[]
    for y in range(n):
        row=[]
        for x in range(n):
            acc=[0,0,0,0]
            for dy in range(f):
                for dx in range(f):
                    p=px[y*f+dy][x*f+dx]; a=p[3]
                    acc[0]+=p[0]*a; acc[1]+=p[1]*a; acc[2]+=p[2]*a; acc[3]+=a
            A=acc[3]
            row.append((acc[0]//A,acc[1]//A,acc[2]//A,(A+f*f//2)//(f*f)) if A else (0,0,0,0))
        out.append(row)
    return out
def dib(px):
    n=len(px); body=b''; mask=b''; masklen=((n+31)//32)*4
    for y in range(n-1,-1,-1):
        body+=b''.join(bytes((p[2],p[1],p[0],p[3])) for p in px[y])
        row=bytearray(masklen)
        for x in range(n):
            if px[y][x][3]==0: row[x//8]|=0x80>>(x%8)
        mask+=bytes(row)
    return struct.pack('<IiiHHIIiiII',40,n,2*n,1,32,0,len(body)+len(mask),0,0,0,0)+body+mask
def write_bmp(path, px):
    h=len(px); w=len(px[0]); rowsize=(w*3+3)//4*4; body=b''
    for y in range(h-1,-1,-1):
        body+=b''.join(bytes((p[2],p[1],p[0])) for p in px[y])+b'\0'*(rowsize-w*3)
    info=struct.pack('<IiiHHIIiiII',40,w,h,1,24,0,len(body),2835,2835,0,0)
    open(path,'wb').write(b'BM'+struct.pack('<IHHI',54+len(body),0,0,54)+info+body)
picture=read_png('window/art/picture1.png')
write_bmp('packaging/windows/picture1.bmp', picture)
p256=read_png('window/art/sec2qlm-256.png'); p48=read_png('window/art/sec2qlm-48.png')
# 164 x 314, as the installer's pages show it at 96 dpi: the 128 px icon over the picture's
# ground, the hexes at the picture's right below it.
ground=picture[2][2][:3]; icon=read_png('window/art/sec2qlm-128.png')
welcome=[[ground for x in range(164)] for y in range(314)]
for y in range(128):
    for x in range(128):
        r,g,b,a=icon[y][x]
        welcome[48+y][18+x]=tuple((c*a+k*(255-a)+127)//255 for c,k in zip((r,g,b),ground))
strip=len(picture[0])-164
for y in range(len(picture)):
    if 200+y<314:
        welcome[200+y]=[p[:3] for p in picture[y][strip:strip+164]]
write_bmp('packaging/windows/welcome.bmp', welcome)
images=[(16,dib(scaled(p256,16))),(24,dib(scaled(p48,2))),(32,dib(scaled(p256,8))),(48,dib(p48))]
for n in (64,128,256):
    images.append((n,open(f'window/art/sec2qlm-{n}.png','rb').read()))
header=struct.pack('<HHH',0,1,len(images)); offset=6+16*len(images); entries=b''; data=b''
for n,blob in images:
    entries+=struct.pack('<BBBBHHII',n%256,n%256,0,0,1,32,len(blob),offset+len(data)); data+=blob
open('packaging/windows/sec2qlm.ico','wb').write(header+entries+data)
