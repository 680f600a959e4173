-- Tables of the clinic's SQL Server database (the network setting, 数据库类型 = 1).
-- Run it once in an empty database:  sqlcmd -S SERVER -U USER -d DATABASE -i schema-sqlserver.sql
-- PJ_Sys is not here: it lives only in the local database file of each installation.
--
-- Types accept the statements the program sends to both storages:
--   nvarchar(255)  text (Chinese text; the database's case-insensitive collation compares it
--                  without letter case, as the file storage does)
--   int IDENTITY   auto number        smallint  16-bit integer     int   32-bit integer
--   float          number             real      32-bit float       money four-decimal money
--   datetime       date               bit       truth value, never null (a -1 written by the
--                                                program is kept as 1)
--
-- Truth literals: SQL Server has no literals True and False; the program's connection to SQL Server
-- turns "col=True"/"col=False" into "col<>0"/"col=0" and a bare True/False into -1/0 before sending a
-- statement, and sends everything else as the program writes it.
--
-- The first login user is not created here: copy the PJ_Admin rows of an installation's local file
-- (their 密码 texts are already hashed), so no password appears in a script.

CREATE TABLE dbo.PJ_Conn (
  [门诊名称] nvarchar(255) NULL,
  [医师] nvarchar(255) NULL,
  [药师] nvarchar(255) NULL,
  [处方笺抬头] nvarchar(255) NULL,
  [电话] nvarchar(255) NULL,
  [药品报销] float NULL,
  [诊疗报销] float NULL,
  [诊疗费] money NULL,
  [显示打印对话框] bit NOT NULL DEFAULT 0,
  [同时打印] bit NOT NULL DEFAULT 0,
  [套打处方] bit NOT NULL DEFAULT 0,
  [打印预览] bit NOT NULL DEFAULT 0,
  [四舍五入位数] smallint NULL,
  [耗材报销比例] float NULL,
  [建账日期] datetime NULL,
  [编号] int NULL
);
GO

CREATE TABLE dbo.PJ_Admin (
  [编号] int NULL,
  [名称] nvarchar(255) NULL,
  [密码] nvarchar(255) NULL,
  [权限] nvarchar(255) NULL
);
GO

CREATE TABLE dbo.PJ_Spxx (
  [编号] int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  [学名] nvarchar(255) NULL,
  [助记符] nvarchar(255) NULL,
  [类别] nvarchar(255) NULL,
  [规格] nvarchar(255) NULL,
  [单位] nvarchar(255) NULL,
  [售价] money NULL,
  [进价] money NULL,
  [产地] nvarchar(255) NULL,
  [拆包量] float NULL,
  [报销] bit NOT NULL DEFAULT 0
);
GO

CREATE TABLE dbo.PJ_Chry (
  [编号] int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  [姓名] nvarchar(255) NULL,
  [性别] nvarchar(255) NULL,
  [年龄] float NULL,
  [出生日期] datetime NULL,
  [医疗证号] nvarchar(255) NULL,
  [身份证号] nvarchar(255) NULL,
  [助记符] nvarchar(255) NULL,
  [村组] nvarchar(255) NULL,
  [联系方式] nvarchar(255) NULL,
  [婚姻状况] nvarchar(255) NULL,
  [民族] nvarchar(255) NULL,
  [文化] nvarchar(255) NULL,
  [职业] nvarchar(255) NULL
);
GO

CREATE TABLE dbo.PJ_Zaxiang (
  [排序] smallint NULL,
  [名称] nvarchar(255) NULL,
  [类别] smallint NULL,
  [代码] smallint NULL
);
GO

CREATE TABLE dbo.PJ_Zxlb (
  [名称] nvarchar(255) NULL,
  [类别] smallint NULL
);
GO

CREATE TABLE dbo.PJ_Cf (
  [编号] int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  [处方编号] smallint NULL,
  [处方名称] nvarchar(255) NULL,
  [药品费用] money NULL,
  [合规费用] money NULL,
  [药品报销] money NULL,
  [个人自付总额] money NULL
);
GO

CREATE TABLE dbo.PJ_Cfmx (
  [编号] int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  [处方编号] smallint NULL,
  [药品名称] nvarchar(255) NULL,
  [规格] nvarchar(255) NULL,
  [单位] nvarchar(255) NULL,
  [剂量] real NULL,
  [拆包] bit NOT NULL DEFAULT 0,
  [医嘱] nvarchar(255) NULL,
  [单价] money NULL,
  [小计] money NULL,
  [药品编号] int NULL,
  [报销] bit NOT NULL DEFAULT 0,
  [类别] nvarchar(255) NULL
);
GO

CREATE TABLE dbo.PJ_Sfjl (
  [编号] int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  [门诊编号] nvarchar(255) NULL,
  [药品名称] nvarchar(255) NULL,
  [规格] nvarchar(255) NULL,
  [单位] nvarchar(255) NULL,
  [剂量] real NULL,
  [拆包] bit NOT NULL DEFAULT 0,
  [医嘱] nvarchar(255) NULL,
  [单价] money NULL,
  [小计] money NULL,
  [药品编号] int NULL,
  [报销] bit NOT NULL DEFAULT 0,
  [类别] nvarchar(255) NULL
);
GO

CREATE TABLE dbo.PJ_mzjl (
  [编号] int IDENTITY(1,1) NOT NULL PRIMARY KEY,
  [门诊编号] nvarchar(255) NULL,
  [患者编号] int NULL,
  [患者姓名] nvarchar(255) NULL,
  [性别] nvarchar(255) NULL,
  [年龄] float NULL,
  [合疗帐号] nvarchar(255) NULL,
  [村组] nvarchar(255) NULL,
  [身份证号] nvarchar(255) NULL,
  [患者电话] nvarchar(255) NULL,
  [疾病名称] nvarchar(255) NULL,
  [一般诊疗费] money NULL,
  [诊疗费报销] money NULL,
  [药品费用] money NULL,
  [药品报销] money NULL,
  [个人自付总额] money NULL,
  [就诊日期] datetime NULL,
  [复诊] bit NOT NULL DEFAULT 0,
  [输液观察] bit NOT NULL DEFAULT 0,
  [合规费用] money NULL
);
GO

CREATE TABLE dbo.PJ_Sjdrtem (
  [数据库字段] nvarchar(255) NULL,
  [对应的Excel列] smallint NULL
);
GO

CREATE INDEX PJ_Sfjl_门诊编号 ON dbo.PJ_Sfjl ([门诊编号]);
CREATE INDEX PJ_mzjl_门诊编号 ON dbo.PJ_mzjl ([门诊编号]);
CREATE INDEX PJ_mzjl_就诊日期 ON dbo.PJ_mzjl ([就诊日期]);
CREATE INDEX PJ_Cfmx_处方编号 ON dbo.PJ_Cfmx ([处方编号]);
GO

INSERT INTO dbo.PJ_Conn ([门诊名称], [医师], [药师], [处方笺抬头], [电话], [药品报销], [诊疗报销], [诊疗费],
    [显示打印对话框], [同时打印], [套打处方], [打印预览], [四舍五入位数], [耗材报销比例], [建账日期], [编号])
  VALUES (N'村卫生室', N'医师', N'药师', N'新型农村合作医疗门诊处方笺', N'未填写', 80, 100, 5,
    1, 0, 0, 1, 2, 50, CAST(CAST(GETDATE() AS date) AS datetime), 1);

INSERT INTO dbo.PJ_Zxlb ([名称], [类别]) VALUES (N'药品类别', 1);
INSERT INTO dbo.PJ_Zxlb ([名称], [类别]) VALUES (N'药品规格', 2);
INSERT INTO dbo.PJ_Zxlb ([名称], [类别]) VALUES (N'单位', 3);
INSERT INTO dbo.PJ_Zxlb ([名称], [类别]) VALUES (N'村组', 4);
INSERT INTO dbo.PJ_Zxlb ([名称], [类别]) VALUES (N'常用医嘱', 5);
INSERT INTO dbo.PJ_Zxlb ([名称], [类别]) VALUES (N'疾病名称', 6);
GO
